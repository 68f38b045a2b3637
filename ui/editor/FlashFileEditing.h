#pragma once

// The rules of editing a flash file in memory, apart from the widgets that show it: what a new
// configuration takes, what goes with a removed one, which edits would leave a shape that the
// loader refuses once the file is written (refused with the reason, nothing changed), and what a
// save says of the files a draft names. Holds the edited file and the folder its relative file
// names are read against; every change it makes ends in one `changed` notice. Depends on no
// widget: the dialogs ask it. Owned by the editor tab; GUI thread only, except `refusalToKeep`.

#include "platform/device/DeviceTypes.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>
#include <vector>

class FlashCommand;
class FlashConfiguration;
class FlashFileManager;
class FlashParameter;

class FlashFileEditing : public QObject
{
    Q_OBJECT

public:
    // The identifiers of the configurations that run a command.
    using Runners = std::set<QString>;
    // Per configuration identifier, the value of one parameter it selects (null: none).
    using Selections = std::map<QString, QString>;

    // What a new configuration is made of.
    struct NewConfiguration
    {
        DeviceState startState = DeviceState::ProvisioningOs;
        QString id;
        QString name;
        QString description;
        QString brief;
        QString documentation;
        bool hiddenToEndUser = false;
    };

    explicit FlashFileEditing(QObject* parent = nullptr);
    ~FlashFileEditing() override;

    const QSharedPointer<FlashFileManager>& file() const;
    // Edits `file` from now on (null: none), read from `path` (empty: a file of no path). Taking a
    // loaded file is no edit: no notice.
    void setFile(const QSharedPointer<FlashFileManager>& file, const QString& path = QString());
    // The folder a file name without one is looked up in, as the loader does: the folder of the
    // file last read or written, else the working folder. Absolute.
    QString folder() const;
    // `name` as the path it names: a relative one is read against `folder`; empty stays empty.
    QString resolvedPath(const QString& name) const;

    // Why the editor cannot keep `file`, empty when it can: what it takes it must be able to write
    // back, so a file with a command whose kind would not read back what it writes is refused,
    // naming that command, rather than lost when it is written. Any thread (the loading one).
    static QString refusalToKeep(const FlashFileManager& file);

    // Configurations.
    // Why `configuration` cannot be added, empty when it can: an identifier missing or one the
    // file has, a name missing.
    QString configurationRefusal(const NewConfiguration& configuration) const;
    // A configuration of `answers` (a new, empty file first when none is edited): it takes the
    // file's groups, switched on, and runs the commands no other configuration runs. Its
    // refusal has been heard.
    QSharedPointer<FlashConfiguration> addConfiguration(const NewConfiguration& answers);
    // How many commands `configuration` alone runs: they go with it.
    int commandsRunOnlyBy(const FlashConfiguration& configuration) const;
    // Removes `configuration` and the commands it alone runs; false, and nothing changes, for the
    // default configuration or one the file does not hold.
    bool removeConfiguration(const QSharedPointer<FlashConfiguration>& configuration);
    void makeDefault(const QSharedPointer<FlashConfiguration>& configuration);
    void setStartState(FlashConfiguration& configuration, DeviceState state);

    // Parameters.
    // Why a value of `text` and `description` cannot be kept, empty when it can: a flash file
    // refuses a value without either.
    static QString valueRefusal(const QString& text, const QString& description);
    // Why `parameter`, stored in place of `original` (null: a new one) with `selections`, cannot
    // be, empty when it can: an identifier another parameter has, no name, no value, a value
    // without its text or description, or a configuration the loader would then refuse (a
    // command it runs left without a value, or reading a file from a text). Values dropped while
    // commands use them are left to `droppedValuesInUse`.
    QString parameterRefusal(const QSharedPointer<FlashParameter>& parameter, const Selections& selections,
                             const QSharedPointer<FlashParameter>& original) const;
    // The values of `original` that `parameter` drops while a command still uses them.
    QStringList droppedValuesInUse(const FlashParameter& original, const FlashParameter& parameter) const;
    // Stores `parameter` under its identifier and the configurations' `selections`; the caller has
    // heard the refusals above.
    void storeParameter(const QSharedPointer<FlashParameter>& parameter, const Selections& selections);
    // Removes the parameters of `ids`, but those a command uses: those are returned, in order.
    QStringList removeParameters(const QStringList& ids);

    // Commands. Each of the three below returns why it cannot be made (a command no configuration
    // runs, or a configuration the loader would then refuse), changing nothing; empty when made.
    // `belowRow`: the new commands go right below it, in order; -1: at the end.
    QString addCommand(const QSharedPointer<FlashCommand>& command, const Runners& runners, int belowRow);
    // The command at `position` is replaced by `command` (a new object).
    QString replaceCommand(unsigned long position, const QSharedPointer<FlashCommand>& command, const Runners& runners);
    // Commands run by `configuration` alone, with the parameters they bring.
    QString addTemplateCommands(const QSharedPointer<FlashConfiguration>& configuration,
                                const QList<QSharedPointer<FlashCommand>>& commands,
                                const QList<QSharedPointer<FlashParameter>>& parameters, int belowRow);
    void removeCommands(const std::vector<int>& rows);
    // Moves the commands at `rows` one row up (-1) or down (1), their uses with them; a block
    // already at the edge stays and the rows behind it close up. Returns their rows, ascending.
    std::vector<int> moveCommands(const std::vector<int>& rows, int step);

    // Saving. The files that file values name and the disk does not hold (yet), sorted.
    QStringList missingFiles() const;
    // What a save says beside writing: a draft may name files still to come, and the loader
    // takes the file once they are there. Empty when every named file is there.
    QString saveWarning() const;
    // Writes the file to `path`, file paths relative to its folder: an XML flash file under a
    // ".xml" name, when the file can be said in XML, else a "3.0" JSON one. An older file there is
    // replaced only once the new one is whole; the folder of `path` is the file's folder from
    // then on. False, with `error`, when it could not be written, or a ".xml" name was given to
    // a file XML cannot say (the reason).
    bool save(const QString& path, QString& error);

    // A parameter of one value (kind `Value`, keyed by `valueId`); no file is touched.
    // Instances: the file, temporary-file and string values with their maps.
    template <typename Value, typename ValueMap>
    static QSharedPointer<FlashParameter> createParameter(const QString& id, const QString& name,
                                                          const QString& valueId, const QString& value,
                                                          const QString& description);

signals:
    // The edited file changed (or another file is edited).
    void changed();

private:
    using Edit = std::function<void(FlashFileManager& file)>;

    // Why `edit`, made on a copy of the file, would leave a configuration that the loader refuses
    // once written; empty when none would be. A file value naming a file still to come is a
    // draft, not a refusal; a configuration refused before the edit for the same reason is not
    // the edit's doing.
    QString loadRefusal(const Edit& edit) const;
    // `edit` on the file unless `loadRefusal` refuses it; the refusal, empty when made.
    QString applyLoadable(const Edit& edit);

    QSharedPointer<FlashFileManager> m_file;
    QString m_folder; // empty: the working folder
};
