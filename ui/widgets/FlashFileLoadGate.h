#pragma once

// Lets a tab load one flash file at a time, off the GUI thread: from `begin` until the file is
// loaded (or the tab gives up with `end`) the tab's busy indicator shows the step it is at, the
// tab is told to disable its load controls, and every other load is turned away with a WARNING on
// the tab's log. The flash tab and the flash editor own one each; GUI thread only.

#include "loader/FlashFileLoader.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class FlashFileManager;
class LoggedObject;
class QLabel;
class QWidget;

class FlashFileLoadGate : public QObject
{
    Q_OBJECT

public:
    // `tab` logs the turned-away loads; `indicator` shows while a load runs, `step` names the step.
    FlashFileLoadGate(const LoggedObject& tab, QWidget* indicator, QLabel* step, FlashFileLoader::Inspection inspect);
    // A load still running ends first; its result is dropped.
    ~FlashFileLoadGate() override;

    // True when no load runs; false, with the WARNING, while one does.
    bool admitsLoad() const;
    // Starts a load at the step "Loading": false, with the WARNING, while another one runs.
    bool begin();
    // The indicator names `step` (e.g. "Unzipping" while an archive is unpacked).
    void showStep(const QString& step);
    // Reads `path` on the loader's thread; back on the GUI thread the load ends, then `loaded` follows.
    void load(const QString& path, bool checkConfigurations);
    // Ends the load that `begin` started without reading a file (a path refused before it).
    void end();
    bool isLoading() const;

signals:
    // The tab disables its load controls while `loading` and enables them after.
    void loadingChanged(bool loading);
    // As FlashFileLoader::loaded, once the gate admits the next load.
    void loaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile, const QString& inspected);

private:
    void onLoaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile, const QString& inspected);

    const LoggedObject& m_tab;
    QWidget* const m_indicator;
    QLabel* const m_step;
    std::unique_ptr<FlashFileLoader> m_loader;
    bool m_loading = false;
};
