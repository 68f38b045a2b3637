#pragma once

// The main window's tab for choosing what to flash: a flash file or archive (browsed, dragged onto
// the path field or dropped on the window), unpacked beside itself when an archive, loaded off the
// GUI thread, its configurations listed and one made current; the configuration's command groups
// and its documentation; the chosen file watched on disk. The flash dialog embeds a compact
// variant that only picks the flash file and configuration.

#include "ui/widgets/FlashTab.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class FlashFileLoadGate;
class FlashFileManager;
class FolderLock;
class QFileSystemWatcher;
class QLabel;
class QMessageBox;

namespace Ui {
class FlashBasicWidget;
}

class FlashBasicWidget : public QWidget, public FlashTab
{
    Q_OBJECT

public:
    explicit FlashBasicWidget(QWidget* parent = nullptr);
    // `compact`: the flash dialog's variant, without path field, reload button or file watching.
    FlashBasicWidget(bool compact, QWidget* parent = nullptr);
    ~FlashBasicWidget() override;

    QSharedPointer<FlashConfiguration> getCurrentFlashFile() const override;
    QString getCurrentFlashFileId() const override;
    void onEnter() override;
    void mainWindowQuit() override;
    bool allowFileDrop(QDropEvent* event) const override;
    void fileDropped(QDropEvent* event) override;
    QWidget* getWidget() override;
    QObject* getEventMgr() override;
    bool needDeviceArea() override;

signals:
    // A configuration became current (true) or none is (false).
    void flashFileChanged(bool current);
    void documentationChanged();
    void statusText(const QString& text);

public slots:
    void loadLocalFile(const QString& path);
    // Loads the file chosen last time, when the settings ask for it and it still exists.
    void reloadLatestFlashFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_browseArchive_clicked(bool checked);
    void on_comboXmlFlashFile_activated(const QString& name);
    void on_comboBoxCfgs_currentIndexChanged(int index);
    void on_toolButtonReload_clicked();
    void on_toolButtonDocumentation_clicked();
    void on_toolButton_FlashGroups_clicked();
    void do_flashFileChanged(bool current);
    void do_localFileChanged(const QString& path);

private:
    // The flash file to load from `absolutePath`, after unpacking an archive and filling the
    // flash-file list; empty when the path is neither an archive nor a flash file.
    QString flashFileToLoad(const QString& absolutePath);
    // `defaultDetails`: the details text of the file's default configuration, the current one now.
    void onFlashFileLoaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile,
                           const QString& defaultDetails);
    // Lists the loaded file's configurations and makes `chosen` current, or the file's default
    // configuration when `chosen` is null.
    void loadFlashConfigs(const QSharedPointer<FlashConfiguration>& chosen = nullptr);
    // A load begins: nothing is current until it ends (a flash started meanwhile would take the
    // file being replaced), but the file loaded before is kept with its current configuration.
    void keepLoadedFileAside();
    // A load failed: the file loaded before is shown and current again, if there was one.
    void putBackLoadedFile();
    void setCurrentConfiguration(const QSharedPointer<FlashConfiguration>& configuration);
    void setLocalFileToMonitor(const QString& path);
    void setLoadControlsEnabled(bool enabled);
    // The local path of the first dropped URL that names an archive or a flash file.
    QString droppedFile(const QDropEvent* event) const;
    void reportMissingFile();
    void releaseWatcher();
    static void setIconTrueFalseInLabel(QLabel* label, bool ok);

    std::unique_ptr<Ui::FlashBasicWidget> ui;
    QString m_lastDirectory;
    std::unique_ptr<QFileSystemWatcher> m_pkFileWatcher;
    QMessageBox* m_pkReloadMessageBox = nullptr;
    QSharedPointer<FlashFileManager> m_flashFile;
    QSharedPointer<FlashConfiguration> m_configuration;
    // What the tab showed of the last file it loaded: the path field, the flash-file entries (name,
    // path) and the loaded one, the file and the configuration that was current.
    struct LoadedFile
    {
        QString path;
        QList<QPair<QString, QVariant>> entries;
        int entry = -1;
        QSharedPointer<FlashFileManager> flashFile;
        QSharedPointer<FlashConfiguration> configuration;
        QSharedPointer<FolderLock> entriesFolderUse;
    };
    std::optional<LoadedFile> m_loadedFile;
    // The use of the unpacked folder that the flash-file entries lie in (null for a flash file
    // loaded as it is), handed to every file loaded from there: no other run changes the folder
    // while such a file may be flashed.
    QSharedPointer<FolderLock> m_entriesFolderUse;
    // Loading from the start of a load (an unpacking included) until its file is shown.
    std::unique_ptr<FlashFileLoadGate> m_loadGate;
};
