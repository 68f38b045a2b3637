// The flash editor's three lists over a loaded flash file: what each row shows, which
// configuration the lists read through, and the row changes views hear across loads and edits.

#include "ui/editor/FlashCommandItemModel.h"
#include "ui/editor/FlashConfigurationItemModel.h"
#include "ui/editor/FlashParameterItemModel.h"

#include "loader/FlashFileManager.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValueString.h"
#include "tools/BuiltInKinds.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Configurations "a" (default, 2 commands), "b" (1 command) and "c" (none, and named as "a");
// three parameters, "mode" with two values, and two variables.
const QByteArray ms_kFlashFile = R"({"flash": {
    "version": "3.0",
    "parameters": {
        "boot": {"type": "string", "name": "Boot", "value": "boot.img", "description": "Boot"},
        "counter": {"type": "variable", "name": "Counter", "description": "Counter",
                    "computedValue": "1 + 1", "value": 3},
        "mode": {"type": "string", "name": "Mode", "options": {
            "fast": {"value": "-f", "description": "Fast"},
            "safe": {"value": "-s", "description": "Safe"}}},
        "slot": {"type": "string", "name": "Slot", "value": "_a", "description": "Slot"},
        "stamp": {"type": "variable", "name": "Stamp", "description": "Stamp",
                  "computedValue": "2", "value": 1}
    },
    "configurations": {
        "a": {"name": "Full", "startState": "pos", "default": true, "parameters": {"mode": "fast"}},
        "b": {"name": "Quick", "startState": "pos", "parameters": {"mode": "safe"}},
        "c": {"name": "Full", "startState": "pos"}
    },
    "commands": [
        {"tool": "fastboot", "args": "flash boot ${boot}", "restrict": ["a", "b"],
         "timeout": 1000, "retry": 1, "description": "Flash", "mandatory": true},
        {"tool": "fastboot", "args": "reboot ${mode}", "restrict": ["a"],
         "timeout": 1000, "retry": 1, "description": "Reboot", "mandatory": true}
    ]
}})";

// Another file: its default "z" runs its one command.
const QByteArray ms_kOtherFlashFile = R"({"flash": {
    "version": "3.0",
    "parameters": {},
    "configurations": {"y": {"name": "Y", "startState": "pos"},
                       "z": {"name": "Z", "startState": "pos", "default": true}},
    "commands": [{"tool": "fastboot", "args": "reboot", "restrict": ["z"],
                  "timeout": 1000, "retry": 1, "description": "Reboot", "mandatory": true}]
}})";

// Reads one column of every top-level row as text, in row order; a role with no data gives an
// empty string. The configuration list's ids are read this way with Qt::UserRole in column 0.
QStringList columnTexts(const QAbstractItemModel& model, int column, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data(role).toString();
    return texts;
}

// Reads column 0's check state of every row as an int, where Qt::Checked is 2 and Qt::Unchecked is
// 0. A row with no check state reads as 0, the same as Unchecked.
QList<int> checkStates(const QAbstractItemModel& model)
{
    QList<int> states;
    for (int row = 0; row < model.rowCount(); ++row)
        states << model.index(row, 0).data(Qt::CheckStateRole).toInt();
    return states;
}

// Builds a string parameter with one value stored under a null key, with "text" as that value's
// description. The parameter's name is the upper-cased id, so "kernel" becomes "KERNEL".
QSharedPointer<FlashParameter> stringParameter(const QString& id, const QString& value)
{
    const std::map<QString, FlashParameterValueString*> values{
        {QString(), new FlashParameterValueString(QString(), value, QStringLiteral("text"))}};
    return QSharedPointer<FlashParameter>::create(id, id.toUpper(), values);
}

} // namespace

// Most slots load a fresh copy of a flash file, so edits made in one slot never reach another. The
// data-driven slots take their rows from the matching _data function.
class tst_EditorItemModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configurationRows_data();
    void configurationRows();
    void commandRows_data();
    void commandRows();
    void commandCheckIsIdentity();
    void parameterRows_data();
    void parameterRows();
    void anotherFileDropsTheConfiguration();
    void headers_data();
    void headers();
    void viewsHearExactlyTheShownRows();

private:
    QSharedPointer<FlashFileManager> load(const QByteArray& content);

    // Holds every file that load writes for the whole run; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Counts the loads so that each one writes its own file name: flash1.json, then flash2.json,
    // and so on. A later load therefore never overwrites a file that an earlier manager came from.
    int m_files = 0;
};

// Runs once before the other slots. If the temporary folder could not be made, the run stops here
// instead of failing inside load.
void tst_EditorItemModels::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
}

// Writes content to a new file in m_dir and loads it with the same true flag that the program's
// loader calls in tst_EditorRoundTrip use. It returns null when the file cannot be opened or is
// written short, and callers QVERIFY the result.
QSharedPointer<FlashFileManager> tst_EditorItemModels::load(const QByteArray& content)
{
    const QString path = m_dir.filePath(QStringLiteral("flash%1.json").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    file.close();
    return FlashFileManager::loadFromFile(path, true);
}

// A label is the configuration's name, then its command count, then "[Default]" for the default
// configuration. Only a count of 2 takes the plural, so "c" reads "[0 command]". "c" shares "Full"
// with "a", so the label does not tell the two apart by name.
void tst_EditorItemModels::configurationRows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("bold");

    QTest::newRow("default, two commands") << "a"
                                           << "Full [2 commands] [Default]" << true;
    QTest::newRow("one command") << "b"
                                 << "Quick [1 command]" << false;
    QTest::newRow("no command, the default's name") << "c"
                                                    << "Full [0 command]" << false;
}

void tst_EditorItemModels::configurationRows()
{
    QFETCH(QString, id);
    QFETCH(QString, label);
    QFETCH(bool, bold);

    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    QVERIFY(file);
    FlashConfigurationItemModel model;
    model.setSource(file);
    // Rows keep the file's id order a, b, c, and Qt::UserRole carries each row's id.
    QCOMPARE(columnTexts(model, 0, Qt::UserRole), (QStringList{"a", "b", "c"}));

    const QSharedPointer<FlashConfiguration> configuration = file->getConfiguration(id);
    const QModelIndex index = model.getIndexFromConfiguration(configuration, 0);
    QVERIFY(index.isValid());
    QCOMPARE(model.getConfigurationFromIndex(index), configuration);
    // The index overload and the row overload must find the same configuration.
    QCOMPARE(model.getConfigurationFromIndex(index.row()), configuration);
    QCOMPARE(index.data().toString(), label);
    const QVariant font = index.data(Qt::FontRole);
    // Only the default row carries a font; the other rows leave FontRole empty. A weight of 75 is
    // QFont::Bold.
    QCOMPARE(font.isValid(), bold);
    if (bold)
        QCOMPARE(font.value<QFont>().weight(), 75);
    // The list has a single column, so asking for column 1 gives no index.
    QVERIFY(!model.getIndexFromConfiguration(configuration, 1).isValid());
}

void tst_EditorItemModels::commandRows_data()
{
    // Command 1 is restricted to "a" and "b", command 2 only to "a". So the default "a" ticks both
    // commands, "b" ticks the first only, and "c" ticks neither.
    QTest::addColumn<QString>("configuration"); // null: none chosen, the file's default applies
    QTest::addColumn<QList<int>>("checks");

    QTest::newRow("default") << QString() << QList<int>{Qt::Checked, Qt::Checked};
    QTest::newRow("b") << "b" << QList<int>{Qt::Checked, Qt::Unchecked};
    QTest::newRow("c") << "c" << QList<int>{Qt::Unchecked, Qt::Unchecked};
}

void tst_EditorItemModels::commandRows()
{
    QFETCH(QString, configuration);
    QFETCH(QList<int>, checks);

    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    QVERIFY(file);
    FlashCommandItemModel model;
    model.setSource(file);
    // With no choice, setConfiguration is never called and the ticks come from the file's default
    // "a".
    if (!configuration.isNull())
        model.setConfiguration(file->getConfiguration(configuration));

    QCOMPARE(checkStates(model), checks);
    // Column 0 numbers the commands from 1.
    QCOMPARE(columnTexts(model, 0), (QStringList{"1", "2"}));
    QCOMPARE(columnTexts(model, 1), (QStringList{"fastboot", "fastboot"}));
    // Column 2's edit text is the command's argument string, "reboot ${mode}" for the second
    // command.
    QCOMPARE(model.index(1, 2).data(Qt::EditRole).toString(), file->getCommandList()[1]->getToolParameters());

    const QSharedPointer<FlashCommand> second = file->getCommandList()[1];
    QCOMPARE(model.getIndexFromCommand(second, 2), model.index(1, 2));
    QCOMPARE(model.getCommandFromIndex(model.index(1, 2)), second);
    // The list has three columns, so column 3 gives no index.
    QVERIFY(!model.getIndexFromCommand(second, 3).isValid());
    // Row 2 is past the two commands, so no command is returned.
    QVERIFY(!model.getCommandFromIndex(2));
}

// A tick follows the very command object that the configuration holds, not an equal copy. A clone
// of "Reboot" placed in "b" leaves the row unticked, while the original object ticks it.
// onDataChanged is called after each edit so the rows are read again.
void tst_EditorItemModels::commandCheckIsIdentity()
{
    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    QVERIFY(file);
    const QSharedPointer<FlashConfiguration> quick = file->getConfiguration(QStringLiteral("b"));
    FlashCommandItemModel model;
    model.setSource(file);
    model.setConfiguration(quick);

    const QSharedPointer<FlashCommand> reboot = file->getCommandList()[1];
    QVERIFY(quick->setCommand(1, reboot->clone()));
    model.onDataChanged();
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    QVERIFY(quick->setCommand(1, reboot));
    model.onDataChanged();
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

// "mode" shows the value that the configuration selects: fast gives "-f" and safe gives "-s". It
// shows "Undefined" when nothing selects one, either in "c" or in a file with no configurations at
// all.
void tst_EditorItemModels::parameterRows_data()
{
    QTest::addColumn<QString>("configuration"); // null: a file without configurations
    QTest::addColumn<QString>("mode");

    QTest::newRow("a selects fast") << "a"
                                    << "-f";
    QTest::newRow("b selects safe") << "b"
                                    << "-s";
    QTest::newRow("c selects none") << "c"
                                    << "Undefined";
    QTest::newRow("no configuration") << QString() << "Undefined";
}

void tst_EditorItemModels::parameterRows()
{
    QFETCH(QString, configuration);
    QFETCH(QString, mode);

    const QSharedPointer<FlashFileManager> loaded = load(ms_kFlashFile);
    QVERIFY(loaded);
    QSharedPointer<FlashFileManager> file = loaded;
    // A fresh manager holding only the loaded parameters has no configuration and so no default
    // one.
    if (configuration.isNull()) {
        file = QSharedPointer<FlashFileManager>::create();
        for (const auto& entry : loaded->getParametersList())
            file->setParameter(entry.second);
    }
    FlashParameterItemModel model;
    model.setSource(file);
    if (!configuration.isNull())
        model.setConfiguration(file->getConfiguration(configuration));

    // The variables "counter" and "stamp" are not listed, so only three of the five parameters
    // show, in key order.
    QCOMPARE(columnTexts(model, 0), (QStringList{"boot", "mode", "slot"}));
    QCOMPARE(columnTexts(model, 1), (QStringList{"Boot", "Mode", "Slot"}));
    QCOMPARE(columnTexts(model, 2), (QStringList{"boot.img", mode, "_a"}));
    // The value cell of row 1 yields the "mode" parameter object that the file holds.
    QCOMPARE(model.getParameterDataFromIndex(model.index(1, 2)), file->getParameter(QStringLiteral("mode")));
    QVERIFY(!model.index(0, 3).isValid());
}

// The lists read through the chosen configuration until another file comes; the same file keeps
// the choice, another one (or a null choice) brings the file's default back.
void tst_EditorItemModels::anotherFileDropsTheConfiguration()
{
    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    const QSharedPointer<FlashFileManager> other = load(ms_kOtherFlashFile);
    QVERIFY(file && other);
    FlashCommandItemModel commands;
    FlashParameterItemModel parameters;
    const auto setSource = [&](const QSharedPointer<FlashFileManager>& source) {
        commands.setSource(source);
        parameters.setSource(source);
    };
    const auto choose = [&](const QSharedPointer<FlashConfiguration>& configuration) {
        commands.setConfiguration(configuration);
        parameters.setConfiguration(configuration);
    };
    const QList<int> quick{Qt::Checked, Qt::Unchecked};
    const QList<int> full{Qt::Checked, Qt::Checked};

    // Giving the same file again keeps the chosen "b", so only the first command is ticked and
    // "mode" reads "-s".
    setSource(file);
    choose(file->getConfiguration(QStringLiteral("b")));
    setSource(file);
    QCOMPARE(checkStates(commands), quick);
    QCOMPARE(parameters.index(1, 2).data().toString(), QStringLiteral("-s"));

    // The other file's default "z" ticks its one command.
    setSource(other);
    QCOMPARE(checkStates(commands), QList<int>{Qt::Checked});
    // Coming back to the first file forgets "b", so the default "a" ticks both commands and
    // selects "-f".
    setSource(file);
    QCOMPARE(checkStates(commands), full);
    QCOMPARE(parameters.index(1, 2).data().toString(), QStringLiteral("-f"));

    choose(file->getConfiguration(QStringLiteral("b")));
    QCOMPARE(checkStates(commands), quick);
    // A null choice brings the file's default back without any new load.
    choose(QSharedPointer<FlashConfiguration>());
    QCOMPARE(checkStates(commands), full);
    QCOMPARE(parameters.index(1, 2).data().toString(), QStringLiteral("-f"));
}

void tst_EditorItemModels::headers_data()
{
    QTest::addColumn<QString>("list");
    // The configuration list's only column and the command list's first column have no header.
    QTest::addColumn<QStringList>("headers"); // null: no header for that column

    QTest::newRow("configurations") << "configurations" << QStringList{QString()};
    QTest::newRow("commands") << "commands" << QStringList{QString(), "Tool", "Parameters"};
    QTest::newRow("parameters") << "parameters" << QStringList{"Key", "Name", "Value"};
}

void tst_EditorItemModels::headers()
{
    QFETCH(QString, list);
    QFETCH(QStringList, headers);

    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    QVERIFY(file);
    FlashConfigurationItemModel configurations;
    FlashCommandItemModel commands;
    FlashParameterItemModel parameters;
    // Every data row names one of these keys, so the lookup always finds a model.
    const QMap<QString, QAbstractItemModel*> lists{
        {"configurations", &configurations}, {"commands", &commands}, {"parameters", &parameters}};
    configurations.setSource(file);
    commands.setSource(file);
    parameters.setSource(file);
    QAbstractItemModel& model = *lists[list];

    QCOMPARE(model.columnCount(), headers.size());
    // Each list is flat: a row has no children, so a valid parent index reports no columns.
    QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    for (int section = 0; section < headers.size(); ++section) {
        const QVariant header = model.headerData(section, Qt::Horizontal, Qt::DisplayRole);
        // An expected null string means the header data must be an invalid QVariant, not an empty
        // string.
        QCOMPARE(header.isValid(), !headers[section].isNull());
        QCOMPARE(header.toString(), headers[section]);
        QVERIFY(!model.headerData(section, Qt::Vertical, Qt::DisplayRole).isValid());
    }
    // A section one past the last column has no header.
    QVERIFY(!model.headerData(headers.size(), Qt::Horizontal, Qt::DisplayRole).isValid());
    // None of the lists takes an edit through setData.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
}

// The model tester checks every announcement against what the lists then show: loads, refills
// after edits in the middle of the lists, a second file and no file at all.
void tst_EditorItemModels::viewsHearExactlyTheShownRows()
{
    const QSharedPointer<FlashFileManager> file = load(ms_kFlashFile);
    const QSharedPointer<FlashFileManager> other = load(ms_kOtherFlashFile);
    QVERIFY(file && other);
    FlashConfigurationItemModel configurations;
    FlashCommandItemModel commands;
    FlashParameterItemModel parameters;
    // In Fatal mode the testers end the run at the first signal that disagrees with what the model
    // then reports.
    const auto mode = QAbstractItemModelTester::FailureReportingMode::Fatal;
    // The testers are attached before any source is set, so they check every signal from the first
    // load on.
    QAbstractItemModelTester configurationsTester(&configurations, mode);
    QAbstractItemModelTester commandsTester(&commands, mode);
    QAbstractItemModelTester parametersTester(&parameters, mode);
    const auto setSource = [&](const QSharedPointer<FlashFileManager>& source) {
        configurations.setSource(source);
        commands.setSource(source);
        parameters.setSource(source);
    };
    // onDataChanged makes each list read its source again and announce how the rows changed.
    const auto refill = [&] {
        configurations.onDataChanged();
        commands.onDataChanged();
        parameters.onDataChanged();
    };

    // Parameters arrive one by one, variables among them, into a file the lists already show.
    const QSharedPointer<FlashFileManager> growing = QSharedPointer<FlashFileManager>::create();
    setSource(growing);
    // The file holds five parameters, two of them variables. Refilling after each one exercises a
    // refill that adds a hidden variable as well as one that adds a row.
    for (const auto& entry : file->getParametersList()) {
        growing->setParameter(entry.second);
        refill();
    }
    QCOMPARE(parameters.rowCount(), 3);

    setSource(file);
    QCOMPARE(parameters.rowCount(), 3);
    // Choosing "b" here is what makes "mode" show "-s" after the edits below.
    commands.setConfiguration(file->getConfiguration(QStringLiteral("b")));
    parameters.setConfiguration(file->getConfiguration(QStringLiteral("b")));

    // Edits in the middle of the lists.
    const QSharedPointer<FlashConfiguration> added =
        file->getConfiguration(QStringLiteral("a"))->clone(QStringLiteral("ab"), QStringLiteral("AB"));
    // The clone gets the id "ab" and the name "AB"; in id order it falls between "a" and "b".
    added->setFlashFileManager(file);
    QVERIFY(file->addConfiguration(added));
    // "kernel" falls between "boot" and "mode", so a row is inserted in the middle of the list.
    file->setParameter(stringParameter(QStringLiteral("kernel"), QStringLiteral("zImage")));
    // The clone of the first command is appended as the third, then swapped to the front, so
    // existing rows change in place as well as one being added.
    file->appendCommand(file->getCommandList()[0]->clone());
    file->swapCommands(0, 2);
    refill();
    QCOMPARE(columnTexts(configurations, 0, Qt::UserRole), (QStringList{"a", "ab", "b", "c"}));
    QCOMPARE(columnTexts(parameters, 0), (QStringList{"boot", "kernel", "mode", "slot"}));
    QCOMPARE(commands.rowCount(), 3);

    // "b" stays the lists' chosen configuration after this removal, and "mode" below still shows
    // its "-s".
    QVERIFY(file->removeConfiguration(file->getConfiguration(QStringLiteral("b"))));
    QVERIFY(file->removeParameter(QStringLiteral("kernel")));
    // Setting a parameter under an existing id replaces it, so "slot" now shows "_b" in the same
    // row.
    file->setParameter(stringParameter(QStringLiteral("slot"), QStringLiteral("_b")));
    QVERIFY(file->removeCommand(0));
    refill();
    QCOMPARE(columnTexts(configurations, 0, Qt::UserRole), (QStringList{"a", "ab", "c"}));
    QCOMPARE(columnTexts(parameters, 2), (QStringList{"boot.img", "-s", "_b"}));
    QCOMPARE(commands.rowCount(), 2);

    // The other file has two configurations, "y" and "z", and no parameters.
    setSource(other);
    QCOMPARE(configurations.rowCount(), 2);
    QCOMPARE(parameters.rowCount(), 0);
    refill();
    // With no source at all, every list must be empty.
    setSource({});
    refill();
    QCOMPARE(configurations.rowCount() + commands.rowCount() + parameters.rowCount(), 0);
}

QTEST_MAIN(tst_EditorItemModels)
#include "tst_EditorItemModels.moc"
