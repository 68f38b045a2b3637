// What the editor holds, the tab saves and the program's loader (configurations checked) reads
// back as the same model. An edit changes only what the user changed: every command and parameter
// dialog of the editor tab accepted unchanged leaves the written "3.0" document as it was, and
// one changed description and one changed value are, after saving and loading again, all that
// differs. Every flash file among the fixtures that the editor takes loads again as written (an
// XML one also written as XML); a
// file the writer could not keep (an XML download without a GP flag) is refused when it is
// opened, and input a file could not hold is refused in the dialog that takes it, which stays
// (the rules behind the refusals are tst_FlashFileEditing's). An XML file edited in the tab is
// saved as XML under a ".xml" name and loads as edited; a file XML cannot say is refused that
// name, the box saying why.

#include "EditorLoad.h"
#include "EditorTestKit.h"
#include "ModelFingerprint.h"
#include "loader/FileManager2.h"
#include "loader/ToolConst.h"
#include "tests/core/RecordedLog.h"
#include "tools/BuiltInKinds.h"
#include "ui/UiResources.h"
#include "ui/editor/FlashFileEditing.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QComboBox>
#include <QDirIterator>
#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace EditorTestKit;

namespace {

// The name of an image that only an argument passed whole reaches: a blank, a quote, a backslash.
const QString kAwkwardName = QStringLiteral("a b\"c\\d.img");

QByteArray jsonFixture(const QByteArray& version)
{
    QByteArray text = R"({"flash": {"version": ")" + version + R"(",
        "groups": {"g": {"name": "Images", "description": "The images"}},
        "parameters": {
            "image": {"type": "file", "name": "Image", "options": {
                "v1": {"value": "@IMAGE@", "description": "One"},
                "v2": {"value": "boot.img", "description": "Two"}}},
            "mode": {"type": "string", "name": "Mode", "options": {
                "fast": {"value": "-f", "description": "Fast"},
                "safe": {"value": "-s", "description": "Safe"}}},
            "scratch": {"type": "temporary_file", "name": "Scratch", "value": "scratch.bin",
                        "description": "Read back"}@VARIABLE@},
        "configurations": {
            "a": {"name": "Alpha", "startState": "pos", "default": true, "parameters": {"image": "v1", "mode": "fast"}},
            "b": {"name": "Beta", "startState": "mos", "parameters": {"image": "v2", "mode": "safe"}}},
        "commands": [
            {"tool": "fastboot", "args": "@ARGS@", "timeout": 18446744073709551615,
             "retry": 1, "description": "Boot", "mandatory": true,
             "precondition": {"expression": "1 == 1", "skipOnFailure": true},
             "successCondition": "true", "block_scan": true},
            {"tool": "fastboot", "args": "reboot ${mode}", "group": "g", "timeout": 1000, "retry": 1,
             "description": "Grouped", "restrict": ["a"]},
            {"tool": "cat", "description": "Read ${image}", "source": "${image}"},
            {"tool": "adb", "args": "wait", "timeout": 3000000000, "retry": 1, "description": "Long"},
            {"tool": "sleep", "duration": 3000000000},
            {"tool": "notifier", "duration": 4294967296, "source": "Soon"},
            {"tool": "cat", "description": "Read back", "source": "${scratch}", "restrict": ["a"]}@SETVARIABLE@]}})";
    // Variables came with "3.0".
    const bool variables = version == "3.0";
    text.replace("@VARIABLE@",
                 variables ? R"(,
            "counter": {"type": "variable", "name": "Counter", "description": "A counter",
                        "computedValue": "1 + 1", "value": 3})"
                           : "");
    text.replace("@SETVARIABLE@",
                 variables ? R"(,
            {"tool": "setVariable", "description": "Count", "variable": "counter", "mandatory": false})"
                           : "");
    // JSON text of the awkward name, and of an argument holding it in quotes as the argument splitter reads it.
    return text.replace("@IMAGE@", "a b\\\"c\\\\d.img")
        .replace("@ARGS@", "flash boot \\\"${flashDir}/a b\\\\\\\"c\\\\d.img\\\"");
}

QByteArray xmlFixture()
{
    return R"(<flashfile>
    <id>fastboot</id>
    <file TYPE="BOOT"><name>boot.img</name></file>
    <command><string>fastboot flash boot ${boot_file}</string><description>Flash boot</description></command>
    <command><string>fastboot reboot</string><description>Reboot</description></command>
</flashfile>
)";
}

// The document's lines as written: a difference shows where it is.
QStringList lines(const JsonObject& document)
{
    return QString::fromUtf8(document.toJson()).split(QLatin1Char('\n'));
}

// `document` with the value at `path` replaced (object keys; a number indexes a list).
QVariant replaced(const QVariant& document, QStringList path, const QVariant& value)
{
    if (path.isEmpty())
        return value;
    const QString key = path.takeFirst();
    if (document.type() == QVariant::List) {
        QVariantList list = document.toList();
        list[key.toInt()] = replaced(list.value(key.toInt()), path, value);
        return list;
    }
    QVariantMap map = document.toMap();
    map[key] = replaced(map.value(key), path, value);
    return map;
}

// The project's flash file fixtures: every JSON and XML file under tests/*/data and samples/.
QStringList fixtures()
{
    const QDir tests = QFileInfo(QFINDTESTDATA("../../check_floors.py")).absoluteDir();
    QStringList roots{tests.absoluteFilePath(QStringLiteral("../samples"))};
    for (const QString& folder : tests.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        roots << tests.absoluteFilePath(folder + QStringLiteral("/data"));
    QStringList found;
    for (const QString& root : roots) {
        QDirIterator files(root, {QStringLiteral("*.json"), QStringLiteral("*.xml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << QDir::cleanPath(files.next());
    }
    found.sort();
    return found;
}

// The relative file names a flash file's file parameters name (JSON) or its file elements (XML).
QStringList namedFiles(const QByteArray& text)
{
    QStringList names;
    QDomDocument xml;
    if (xml.setContent(text)) {
        const QDomNodeList files = xml.elementsByTagName(QStringLiteral("file"));
        for (int index = 0; index < files.size(); ++index)
            names << files.at(index).firstChildElement(QStringLiteral("name")).text();
        return names;
    }
    const QJsonObject parameters = QJsonDocument::fromJson(text)
                                       .object()
                                       .value(QStringLiteral("flash"))
                                       .toObject()
                                       .value(QStringLiteral("parameters"))
                                       .toObject();
    for (const QJsonValue& parameter : parameters) {
        const QJsonObject object = parameter.toObject();
        if (object.value(QStringLiteral("type")).toString().toLower() != QLatin1String("file"))
            continue;
        names << object.value(QStringLiteral("value")).toString();
        for (const QJsonValue& option : object.value(QStringLiteral("options")).toObject())
            names << option.toObject().value(QStringLiteral("value")).toString();
    }
    return names;
}

// A copy of `fixture` in `folder`, with an image for every relative file name it holds: the
// tests that use a fixture bring its images along the same way. The copy's path; empty on failure.
QString materialized(const QString& fixture, const QString& folder)
{
    QFile source(fixture);
    if (!source.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = source.readAll();
    const QString copy = folder + QLatin1Char('/') + QFileInfo(fixture).fileName();
    if (!write(copy, text))
        return QString();
    for (const QString& name : namedFiles(text)) {
        if (!name.isEmpty() && QDir::isRelativePath(name) && !write(folder + QLatin1Char('/') + name, "image"))
            return QString();
    }
    return copy;
}

// Loads `path` in `tab` in advanced mode, as a user opens a file to edit it: the file the tab
// edits, null when it is refused.
QSharedPointer<FlashFileManager> openForEditing(FlashEditorWidget& tab, const QString& path)
{
    if (!loadAndWait(tab, path, true))
        return {};
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    tab.onEnter();
    return editedFile(tab);
}

// The files that the file values of `file` name and the disk does not hold: a draft's files to come.
QStringList filesToCome(const FlashFileManager& file)
{
    QStringList paths;
    for (const auto& parameter : file.getParametersList()) {
        if (parameter.second->getType() != FlashParameter::File)
            continue;
        for (const auto& value : parameter.second->getValues()) {
            const QString path = value.second->getValue();
            if (!path.isEmpty() && !QFileInfo::exists(path))
                paths << path;
        }
    }
    return paths;
}

// Where the model `file` that `tab` edits and the one the tab saves in `folder`, read again by the
// program's loader (configurations checked), differ; empty when they do not. The files a draft
// names are made first: it loads once they are there.
QString differences(FlashEditorWidget& tab, const FlashFileManager& file, const QString& folder)
{
    const QString saved = folder + QStringLiteral("/saved.json");
    if (!tab.saveFile(saved, true))
        return QStringLiteral("the file is not written");
    for (const QString& path : filesToCome(file)) {
        if (!write(path, "came later"))
            return QStringLiteral("cannot make ") + path;
    }
    const RecordedLog log;
    const QSharedPointer<FlashFileManager> loaded = FlashFileManager::loadFromFile(saved, true);
    if (!loaded)
        return QStringLiteral("the written file does not load: ")
            + log.at(QStringLiteral("ERROR")).join(QLatin1Char('\n'));
    const QStringList before = ModelFingerprint::lines(file);
    const QStringList after = ModelFingerprint::lines(*loaded);
    QStringList differing;
    for (int line = 0; line < std::max(before.size(), after.size()); ++line) {
        if (before.value(line) != after.value(line))
            differing << QStringLiteral("edited: %1\nloaded: %2").arg(before.value(line), after.value(line));
    }
    return differing.mid(0, 3).join(QLatin1Char('\n'));
}

} // namespace

class tst_EditorRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unchangedDialogsChangeNothing_data();
    void unchangedDialogsChangeNothing();
    void onlyWhatChangedDiffers();
    void everyFixtureLoadsAgainAsWritten_data();
    void everyFixtureLoadsAgainAsWritten();
    void emptyInputsMakeNoEmptyValue();
    void anXmlDownloadWithoutGpFlagIsNotTaken();
    void aTickLeavingAValueUnchosenIsNotTaken();
    void anXmlFileIsSavedAsXml();
    void aFileXmlCannotSayIsRefusedThatName();

private:
    QString fixture(const QString& name, const QByteArray& text, const QString& fileName) const;

    QTemporaryDir m_dir;
};

void tst_EditorRoundTrip::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
    ToolConst::defaultOptionName = m_dir.filePath(QStringLiteral("settings.opt"));
    qApp->setProperty("FONT_SIZE_GENERAL", 13);
    UiResources::init(); // the compiled-in templates
}

QString tst_EditorRoundTrip::fixture(const QString& name, const QByteArray& text, const QString& fileName) const
{
    const QString folder = m_dir.filePath(name);
    if (!write(folder + QLatin1Char('/') + fileName, text) || !write(folder + QStringLiteral("/boot.img"), "boot")
        || !write(folder + QLatin1Char('/') + kAwkwardName, "awkward"))
        return QString();
    return folder + QLatin1Char('/') + fileName;
}

void tst_EditorRoundTrip::unchangedDialogsChangeNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("3.0") << "flash.json" << jsonFixture("3.0");
    QTest::newRow("2.2") << "flash.json" << jsonFixture("2.2");
    QTest::newRow("XML") << "flash.xml" << xmlFixture();
}

void tst_EditorRoundTrip::unchangedDialogsChangeNothing()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, text);
    const QString path = fixture(QStringLiteral("unchanged-") + QTest::currentDataTag(), text, fileName);
    FlashEditorWidget tab;
    const RecordedLog log;
    QVERIFY2(loadAndWait(tab, path, true), qPrintable(log.lines().join(QLatin1Char('\n'))));
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    tab.onEnter();
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    QVERIFY(file);
    const QString folder = QFileInfo(path).absolutePath();
    const JsonObject before = file->toJson(folder);

    QStringList problems;
    acceptEveryDialog(tab, problems);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    QCOMPARE(lines(file->toJson(folder)), lines(before));
}

void tst_EditorRoundTrip::onlyWhatChangedDiffers()
{
    const QString path = fixture(QStringLiteral("changed"), jsonFixture("3.0"), QStringLiteral("flash.json"));
    const QString folder = QFileInfo(path).absolutePath();
    FlashEditorWidget tab;
    const QSharedPointer<FlashFileManager> file = openForEditing(tab, path);
    QVERIFY(file);
    const QVariantMap before = file->toJson(folder).toQVariantMap();

    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The grouped command's description.
    selectRows(tab, QStringLiteral("tableViewCommands"), {1});
    driver.answer(ModalDialogDriver::fillField(QStringLiteral("description"), QStringLiteral("Changed"), accept()));
    press(tab, QStringLiteral("pushButtonEditCommand"));
    // The value of "mode"'s option "fast", through its value form.
    selectRows(tab, QStringLiteral("tableViewParameters"), {1}); // "image", "mode"; the variable is not listed
    driver.answer([](QWidget* modal) {
        auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return QMetaObject::invokeMethod(modal->findChild<QToolButton*>(QStringLiteral("m_pkEditButton")), "click",
                                         Qt::QueuedConnection);
    });
    driver.answer(ModalDialogDriver::fillField(QStringLiteral("value"), QStringLiteral("-F"), accept()));
    driver.answer(accept());
    press(tab, QStringLiteral("pushButtonEditParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    const QString saved = folder + QStringLiteral("/saved.json");
    QFile out(saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(file->toJson(folder, out));
    out.close();
    const QSharedPointer<FlashFileManager> reloaded = FlashFileManager::loadFromFile(saved, true);
    QVERIFY(reloaded);

    QVariant expected = replaced(before, {"flash", "commands", "1", "description"}, QStringLiteral("Changed"));
    expected = replaced(expected, {"flash", "parameters", "mode", "options", "fast", "value"}, QStringLiteral("-F"));
    QCOMPARE(lines(reloaded->toJson(folder)), lines(JsonObject(expected.toMap())));
    // The argument, its time-out and what the form cannot show came through as written.
    const QVariantMap boot = reloaded->toJson(folder)
                                 .toQVariantMap()[QStringLiteral("flash")]
                                 .toMap()[QStringLiteral("commands")]
                                 .toList()[0]
                                 .toMap();
    QCOMPARE(boot[QStringLiteral("timeout")].toULongLong(), 18446744073709551615ULL);
    QCOMPARE(boot[QStringLiteral("block_scan")].toBool(), true);
    QCOMPARE(boot[QStringLiteral("successCondition")].toString(), QStringLiteral("true"));
}

void tst_EditorRoundTrip::everyFixtureLoadsAgainAsWritten_data()
{
    QTest::addColumn<QString>("fixture");
    const QStringList all = fixtures();
    QVERIFY2(all.size() > 10, qPrintable(all.join(' '))); // the folders were found
    const QString root = QFileInfo(QFINDTESTDATA("../../check_floors.py")).absolutePath() + QStringLiteral("/..");
    for (const QString& fixture : all)
        QTest::newRow(qPrintable(QDir(root).relativeFilePath(fixture))) << fixture;
}

void tst_EditorRoundTrip::everyFixtureLoadsAgainAsWritten()
{
    QFETCH(QString, fixture);
    const QString folder = m_dir.filePath(QStringLiteral("fixture-") + QString::number(qHash(fixture)));
    const QString path = materialized(fixture, folder);
    QVERIFY(!path.isEmpty());
    FlashEditorWidget tab;
    if (!loadAndWait(tab, path, true)) {
        // A file no loader takes (a broken fixture), or one the writer could not keep.
        const QSharedPointer<FlashFileManager> loaded = FlashFileManager::loadFromFile(path, true);
        const QString refusal = loaded ? FlashFileEditing::refusalToKeep(*loaded) : QString();
        QVERIFY2(!loaded || refusal.contains(QStringLiteral("would not load again")), qPrintable(refusal));
        return;
    }
    tab.onEnter();
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    QVERIFY(file);
    QString differing = differences(tab, *file, folder);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
    // What was read from XML is written as XML again, and read back the same.
    if (!fixture.endsWith(QLatin1String(".xml")))
        return;
    const RecordedLog log;
    const QString saved = folder + QStringLiteral("/saved.xml");
    QVERIFY2(tab.saveFile(saved, true), qPrintable(log.lines().join(QLatin1Char('\n'))));
    const QSharedPointer<FlashFileManager> loaded = FlashFileManager::loadFromFile(saved, true);
    QVERIFY2(loaded, qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(ModelFingerprint::lines(*loaded), ModelFingerprint::lines(*file));
}

void tst_EditorRoundTrip::emptyInputsMakeNoEmptyValue()
{
    // The compiled-in firmware and OS template with its optional inputs left empty.
    const QString path = fixture(QStringLiteral("template"), jsonFixture("3.0"), QStringLiteral("flash.json"));
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(write(folder + QStringLiteral("/ifwi.bin"), "ifwi") && write(folder + QStringLiteral("/dnx.bin"), "dnx"));
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, path, true));
    tab.onEnter();
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    auto* templates = tab.findChild<QComboBox*>(QStringLiteral("comboBoxTemplates"));
    templates->setCurrentIndex(templates->findText(QStringLiteral("Flash FW/OS with Dravik Downloader")));
    QVERIFY(templates->currentIndex() >= 0);

    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer([folder](QWidget* modal) {
        modal->findChild<FileBrowserWidget*>(QStringLiteral("ifwi_file"))
            ->setFile(folder + QStringLiteral("/ifwi.bin"));
        modal->findChild<FileBrowserWidget*>(QStringLiteral("fw_dnx_file"))
            ->setFile(folder + QStringLiteral("/dnx.bin"));
        return accept()(modal);
    });
    press(tab, QStringLiteral("pushButtonAddTemplateCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    QVERIFY(file->getParameter(QStringLiteral("ifwi_file")) && file->getParameter(QStringLiteral("fw_dnx_file")));
    for (const char* empty : {"os_file", "os_dnx_file", "softfuse_file", "xxr_dnx_file"})
        QVERIFY2(!file->getParameter(QLatin1String(empty)), empty);
    const JsonObject download = file->getCommandList().back()->toJson();
    QString os;
    download.getString(QStringLiteral("os"), os);
    QCOMPARE(os, QString());
    const QString differing = differences(tab, *file, folder);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

void tst_EditorRoundTrip::anXmlDownloadWithoutGpFlagIsNotTaken()
{
    const QString fixture = QFINDTESTDATA("../../app/data/e2e/dfu.xml");
    const QString path = materialized(fixture, m_dir.filePath(QStringLiteral("no-gpflag")));
    QVERIFY(!path.isEmpty());
    QVERIFY(FlashFileManager::loadFromFile(path, true)); // the reader takes it: its download runs without one

    FlashEditorWidget tab;
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(driver.readBoxText(accept()));
    QVERIFY(!loadAndWait(tab, path, false));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("Failed to load file\nCommand 1 (dravikDownloader) would not load "
                                        "again once written.\nCheck logs for more details.")});
    QVERIFY(!tab.getCurrentFlashFile());
}

void tst_EditorRoundTrip::aTickLeavingAValueUnchosenIsNotTaken()
{
    const QString path = fixture(QStringLiteral("unchosen"), jsonFixture("3.0"), QStringLiteral("flash.json"));
    FlashEditorWidget tab;
    const QSharedPointer<FlashFileManager> file = openForEditing(tab, path);
    QVERIFY(file);

    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(ModalDialogDriver::fillFields({{"id", "c"}, {"name", "Gamma"}}, accept()));
    press(tab, QStringLiteral("pushButtonAddConfiguration"));
    // "Grouped" reboots in the mode that each configuration chooses; "c" chooses none.
    selectRows(tab, QStringLiteral("tableViewCommands"), {1});
    driver.answer(both(setChecked(QStringLiteral("c"), true), accept()));
    driver.answer(driver.readBoxText(accept()));
    driver.answer(both(setChecked(QStringLiteral("c"), false), accept()));
    press(tab, QStringLiteral("pushButtonEditCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("Configuration 'c' would not load again once written: A value "
                                        "for the parameter 'mode' must be specified in configuration 'c'.")});
    QVERIFY(commandsRun(*file, QStringLiteral("a")).contains(QStringLiteral("Grouped")));
    QVERIFY(!commandsRun(*file, QStringLiteral("c")).contains(QStringLiteral("Grouped")));
    const QString differing = differences(tab, *file, QFileInfo(path).absolutePath());
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

void tst_EditorRoundTrip::anXmlFileIsSavedAsXml()
{
    const QString path = fixture(QStringLiteral("xml"), xmlFixture(), QStringLiteral("flash.xml"));
    const QString folder = QFileInfo(path).absolutePath();
    FlashEditorWidget tab;
    const QSharedPointer<FlashFileManager> file = openForEditing(tab, path);
    QVERIFY(file);

    ModalDialogDriver driver;
    driver.closeUnexpected();
    selectRows(tab, QStringLiteral("tableViewCommands"), {1});
    driver.answer(
        ModalDialogDriver::fillFields({{"description", "Reboot at last"}, {"args", "reboot bootloader"}}, accept()));
    press(tab, QStringLiteral("pushButtonEditCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    // Written as XML, with no box: the program takes it as an XML flash file, and reads the edit.
    const QString saved = folder + QStringLiteral("/saved.xml");
    QVERIFY(tab.saveFile(saved, false));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(FileManager2::getFileType(saved), FileManager2::FlashFile);
    const QSharedPointer<FlashFileManager> loaded = FlashFileManager::loadFromFile(saved, true);
    QVERIFY(loaded);
    QCOMPARE(ModelFingerprint::lines(*loaded), ModelFingerprint::lines(*file));
    QCOMPARE(commandOrder(*loaded), (QStringList{QStringLiteral("Flash boot"), QStringLiteral("Reboot at last")}));
}

void tst_EditorRoundTrip::aFileXmlCannotSayIsRefusedThatName()
{
    const QString path = fixture(QStringLiteral("not-xml"), jsonFixture("3.0"), QStringLiteral("flash.json"));
    const QString folder = QFileInfo(path).absolutePath();
    FlashEditorWidget tab;
    QVERIFY(openForEditing(tab, path));
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(driver.readBoxText(accept()));
    QVERIFY(!tab.saveFile(folder + QStringLiteral("/saved.xml"), false));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("Failed to save file\nsaved.xml cannot be written as an XML flash file: an "
                                        "XML flash file has no command groups. Save it under a \".json\" name.")});
    QVERIFY(!QFile::exists(folder + QStringLiteral("/saved.xml")));
    // Under a ".json" name it is written.
    QVERIFY(tab.saveFile(folder + QStringLiteral("/saved.json"), false));
}

QTEST_MAIN(tst_EditorRoundTrip)
#include "tst_EditorRoundTrip.moc"
