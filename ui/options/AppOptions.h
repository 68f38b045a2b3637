#pragma once

// The options dialog. A table binds each setting to the field that shows it, and load, OK and
// Restore walk it: the settings file (~/.flasher/.quillonlite.opt) is written through a handle of
// the dialog's for each load and save, the values in use through the settings themselves; the
// external tools table goes to its file through the tools registry. A settings file that may not
// be used (SettingsFile) is left as it is: the dialog then shows and sets the values in use only.
// Built on the stack by the main window's options action and run modally; GUI thread.

#include "platform/log/LoggedObject.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class FlashManager;
class QSettings;
class QStandardItemModel;
class QStyleOptionViewItem;
class QModelIndex;
class QLineEdit;
class SettingBinding;
class Ui_AppOptions;

class AppOptions : public QDialog, public LoggedObject
{
    Q_OBJECT

public:
    AppOptions(FlashManager& manager, QWidget* parent = nullptr);
    ~AppOptions() override;

    void setFlashManager(FlashManager& manager) { m_flashManager = &manager; }

    void loadAllOptions();
    // False when the external tools file could not be written (the failure shown).
    bool saveAllOptions();
    void restoreAllOptions();

public slots:
    void accept() override;

signals:
    void showDocumentation();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_deleteCacheDir_clicked();
    void on_deleteDownloadDir_clicked();
    void on_changeCacheDir_clicked();
    void on_changeDownloadDir_clicked();
    void on_buttonRestore_clicked();
    void on_browseFlashLogDirectory_clicked();
    void on_checkFlashLogResultXML_clicked();
    void on_checkFlashLogResultJSon_clicked();
    void on_pushButton_browse_usbmap_clicked();
    void onAddTool();
    void onRemoveTool();
    void onChangeCommandTemplateDir();

private:
    // The table: every field that shows a setting, in the order OK stores them.
    void bindSettings();
    template <typename Binding, typename... Arguments>
    void bind(Arguments&&... arguments)
    {
        m_bindings.push_back(std::make_unique<Binding>(std::forward<Arguments>(arguments)...));
    }
    // What OK changes at once beyond the settings: the flash manager's behaviour, the USB port map.
    void applySavedSettings();
    // `file`: the settings file, for the paths of older files; null when it may not be used.
    void loadTools(const QSettings* file);
    void commitToolEditor();
    // False, after saying which row and why, when a tools row cannot be stored: a path without a
    // name, or a name the tools file cannot keep.
    bool checkToolRows();
    // Also drops the older files' paths from `file` (null: the settings file may not be used).
    bool saveTools(QSettings* file);
    // The chosen folder's absolute path (and the new last folder), or empty when cancelled.
    QString selectDir(const QString& title, QString startFolder);
    void chooseFolderInto(QLineEdit* field, const QString& title);
    // Empties the folder of `field` (keeping it), or refuses a folder that must never be emptied.
    void emptyFolder(QLineEdit* field, const QString& what);
    void showMessage(bool success, const QString& text);
    // The scan on plug and the USB port map are Windows features: shown off and disabled.
    void setWindowsFeaturesUnavailable();

    std::unique_ptr<Ui_AppOptions> m_ui;
    std::vector<std::unique_ptr<SettingBinding>> m_bindings;
    QStandardItemModel* m_tools = nullptr; // owned by the dialog
    FlashManager* m_flashManager;
    QString m_lastFolder;
};

// Paints a tools-table cell by its row's path: struck out when empty, red and bold when not
// executable, orange for an internal tool other than the three built-in programs.
void setExternalToolStyle(QStyleOptionViewItem* option, const QModelIndex& index);
