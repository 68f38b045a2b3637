#pragma once

// The flash editor's tab: one flash file held in memory, its configurations, parameters and
// commands listed, one configuration selected and edited, and a checked copy of it registered as
// what the tab would flash. The tab shows the file and runs the dialogs; the rules of the edits
// are FlashFileEditing's, and the lists follow its every change. Every edit ends in the
// registration follow-up, so the copy follows the edits. A file is read off the GUI thread, one
// at a time. Owned by its parent widget; GUI thread only.

#include "ui/widgets/FlashTab.h"

#include <QFileSystemWatcher>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class FlashCommandItemModel;
class FlashConfigurationItemModel;
class FlashFileEditing;
class FlashFileLoadGate;
class FlashFileManager;
class FlashParameter;
class FlashParameterItemModel;

namespace Ui {
class FlashEditorWidget;
}

class FlashEditorWidget : public QWidget, public FlashTab
{
    Q_OBJECT

public:
    explicit FlashEditorWidget(QWidget* parent = nullptr);
    ~FlashEditorWidget() override;

    // Starts loading `path` off the GUI thread; false, with a WARNING, while another load runs.
    // `fileLoaded` tells how it ended. A loaded file shows with its default configuration
    // selected; a load is no edit: it neither marks the file modified nor registers. The path is
    // kept for a reload. A refused file keeps the one loaded before, said in a critical box
    // unless `quiet`.
    bool loadFile(const QString& path, bool quiet);
    bool isLoading() const;
    // Writes the edited file to `path`, file paths relative to its folder: as an XML flash file
    // under a ".xml" name, else as a "3.0" one; its folder is the file's folder from then on. A
    // file value naming a file that does not exist yet is a draft: it is written, and a WARNING
    // names the missing files (a box too unless `quiet`). False, with an ERROR (and a box unless
    // `quiet`), when no file is edited, nothing could be written, or a ".xml" name was given to a
    // file that XML cannot say (the box says why).
    bool saveFile(const QString& path, bool quiet);

    QSharedPointer<FlashConfiguration> getCurrentFlashFile() const override;
    // Empty without a registered configuration; else "*" once a file reloaded from disk has been
    // edited, then the registered configuration's name in brackets.
    QString getCurrentFlashFileId() const override;
    void onEnter() override;
    // Forgets the editor's stored state (".editor" in the configuration folder) while the
    // settings ask the editor to start afresh.
    void mainWindowQuit() override;
    // Only flash files: the editor unpacks no archive.
    bool allowFileDrop(QDropEvent* event) const override;
    void fileDropped(QDropEvent* event) override;
    QWidget* getWidget() override;
    QObject* getEventMgr() override;
    bool needDeviceArea() override;

signals:
    // After every registration: whether a configuration is registered now.
    void flashFileChanged(bool registered);
    // The newly selected configuration has documentation.
    void documentationChanged();
    // A load ended: whether the tab shows its file now.
    void fileLoaded(bool shown);

public slots:
    // The chooser lists the command templates of `folder` and follows its files, also when the
    // folder is made later.
    void setUserTemplatesFolder(const QString& folder);
    // Registers a copy of the selected configuration, or none when it reports an error.
    void onRegisterConfiguration();
    // The user templates folder of the settings.
    void init();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onAddConfiguration();
    void onRemoveConfiguration();
    void onMakeConfigurationDefault();
    void onStartStateChange(int index);
    void onAddParameter();
    void onEditParameter();
    void onRemoveParameter();
    void onAddCommand();
    void onEditCommand();
    void onRemoveCommand();
    void onCommandUp();
    void onCommandDown();
    // Inserts the chosen template's commands below the selected ones, used by the selected
    // configuration only, with the parameters they refer to; asks for the template's inputs first.
    void onAddTemplateCommand();
    // The chooser lists the compiled-in templates, then the user folder's, skipping broken files.
    void reloadTemplates();
    // Asks, then reloads the file from disk: edits are dropped and later ones show in the file id.
    void onResetFile();
    // The follow-up of every edit: marks the file modified and registers, unless loading.
    void onAutoRegisterConfiguration();
    // The selector moved: the lists read through the new configuration, which is registered.
    void onConfigurationChange();
    void updateUiState();
    // Advanced mode shows the parameters and the command tools; a double click edits a command.
    void setAdvancedUi(bool advanced);
    void onChangeFlashGroups();

private:
    QSharedPointer<FlashConfiguration> selectedConfiguration() const;
    // The lists read the edited file again (take it, when it is another one).
    void showEditedFile();
    // `reset`: the reload of the reset, which leaves the file unmodified and backed by the disk.
    bool startLoad(const QString& path, bool quiet, bool reset);
    // `refusal`: why the editor cannot keep the file, empty when it can.
    void onFileLoaded(const QString& path, const QSharedPointer<FlashFileManager>& file, const QString& refusal);
    void selectConfiguration(const QSharedPointer<FlashConfiguration>& configuration);
    void connectControls();
    // Runs the parameter dialog on `parameter` (null: a new one) and stores what the user confirmed.
    void runAddOrEditParameterUi(const QSharedPointer<FlashParameter>& parameter);
    // The user templates folder, or while it does not exist the nearest folder above it; none
    // without a folder.
    QStringList watchedTemplatesFolder() const;
    // The templates watcher watches `paths` and nothing else.
    void watchOnly(const QStringList& paths);
    // Moves the selected commands one row up (-1) or down (1), their uses and the selection with them.
    void moveSelectedCommands(int step);

    std::unique_ptr<Ui::FlashEditorWidget> ui;
    std::unique_ptr<FlashParameterItemModel> m_parameterModel;
    std::unique_ptr<FlashCommandItemModel> m_commandModel;
    std::unique_ptr<FlashConfigurationItemModel> m_configurationModel;
    std::unique_ptr<FlashFileEditing> m_editing;
    std::unique_ptr<FlashFileLoadGate> m_loadGate;
    // How the running load ends: quietly or with a box, as the reset's reload or not.
    struct PendingLoad
    {
        bool quiet = false;
        bool reset = false;
    } m_pendingLoad;
    QSharedPointer<FlashConfiguration> m_registeredConfiguration;
    QString m_filePath;      // the file a reset reloads
    QString m_defaultFolder; // start folder of the forms' file choosers
    QString m_userTemplatesFolder;
    QFileSystemWatcher m_templatesWatcher;
    bool m_showingLoadedFile = false; // a loaded file fills the tab: no edit, no registration
    bool m_fileBacked = false;        // the file was reloaded from disk
    bool m_modified = false;          // edited since
};
