/*
 * Drives UsbPortMap through loading, saving, lookup and clearing with INI files in a fresh
 * temporary folder for each test. It checks the log lines that MessageHandler emits through
 * newLog. Loading reads only the USB_MAP group, and a failed load empties the map. Saving writes
 * the map's pairs into the file and keeps its other keys, and getUsb2Port gives a port's label or,
 * failing that, the port text itself. UsbPortMap is a Singleton, so each test keeps at most one
 * alive at a time.
 */
#include "core/MessageHandler.h"
#include "core/SingletonException.h"
#include "core/UsbPortMap.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using LevelAndText = QPair<LOGLEVEL, QString>;

// Each newLog emission carries the level as argument 0 and the text as argument 2. Argument 1 is
// not compared.
QList<LevelAndText> linesOf(const QSignalSpy& spy)
{
    QList<LevelAndText> lines;
    for (const QList<QVariant>& arguments : spy)
        lines.append({arguments.at(0).value<LOGLEVEL>(), arguments.at(2).toString()});
    return lines;
}

} // namespace

class tst_UsbPortMap : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadLogsEveryPair();
    void failedLoadEmptiesTheMap();
    void saveAndLoadGiveTheSamePairs();
    void saveKeepsWhatTheMapDoesNotHold();
    void saveToAnUnwritablePlaceFails();
    void labelOfAPort();
    void secondInstanceThrows();

private:
    QString writeMapFile(const QString& name, const QByteArray& content);

    // Held by unique_ptr so that init() can give every test its own empty folder; assigning a new
    // one deletes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_UsbPortMap::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns the path even when writing failed, so such a failure only shows later, when the file is
// loaded.
QString tst_UsbPortMap::writeMapFile(const QString& name, const QByteArray& content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void tst_UsbPortMap::loadLogsEveryPair()
{
    const QString path = writeMapFile(QStringLiteral("map.ini"),
                                      "[USB_MAP]\n1-1.2=Left\n1-1.3=Right\n[Other]\n1-1.4=Ignored\n");
    UsbPortMap map;
    // The spy is created after the map, so only the lines written by loading are recorded.
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    QVERIFY(map.loadConfigFile(path));

    // The expected order is a start line, then one DEBUG line per pair in key order, then an end
    // line. The key in the [Other] group is neither logged nor loaded.
    const QList<LevelAndText> expected{{LOGLEVEL::INFO, QStringLiteral("Loading USB Map from %1 ...").arg(path)},
                                       {LOGLEVEL::DEBUG, QStringLiteral("USB_MAP[1-1.2]=Left")},
                                       {LOGLEVEL::DEBUG, QStringLiteral("USB_MAP[1-1.3]=Right")},
                                       {LOGLEVEL::INFO, QStringLiteral("USB Map loaded from %1").arg(path)}};
    QCOMPARE(linesOf(logs), expected);
    QCOMPARE(map.getMap().size(), 2);
    QVERIFY(map.isLoaded());
}

void tst_UsbPortMap::failedLoadEmptiesTheMap()
{
    const QString good = writeMapFile(QStringLiteral("map.ini"), "[USB_MAP]\n1-1.2=Left\n");
    const QString missing = m_dir->filePath(QStringLiteral("missing.ini"));
    UsbPortMap map;
    QVERIFY(map.loadConfigFile(good));
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    QVERIFY(!map.loadConfigFile(missing));

    // A missing file gives exactly one ERROR line.
    QCOMPARE(linesOf(logs), QList<LevelAndText>({{LOGLEVEL::ERROR, QStringLiteral("Cannot load ") + missing}}));
    QVERIFY(map.getMap().isEmpty());
    // With the map emptied, a lookup hands back the port it was given.
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.2")), QStringLiteral("1-1.2"));
    // isLoaded stays true after a failed load.
    QVERIFY(map.isLoaded());

    // A file without the group loads nothing and still counts as loaded.
    const QString other = writeMapFile(QStringLiteral("other.ini"), "[Other]\nkey=value\n");
    // A file without the USB_MAP group still loads successfully and leaves the map empty.
    QVERIFY(map.loadConfigFile(other));
    QVERIFY(map.getMap().isEmpty());
}

void tst_UsbPortMap::saveAndLoadGiveTheSamePairs()
{
    const QString path = m_dir->filePath(QStringLiteral("saved.ini"));
    // Labels and ports with the characters INI files escape or quote.
    const QString source = writeMapFile(QStringLiteral("source.ini"),
                                        "[USB_MAP]\n1-1.2=Bench A\n2-1=\"left, top\"\nusb%3A3=\"semi;colon\"\n4-4=\n");
    // The source quotes values that hold a comma or a semicolon, writes ':' as %3A in a key, and
    // gives one key an empty value. Loading must yield four pairs, "left, top", "semi;colon" and
    // the key "usb:3".
    QMap<QString, QString> pairs;
    {
        // The first map is destroyed at the end of this block, before `reloaded` is built, because
        // only one UsbPortMap may exist.
        UsbPortMap map;
        QVERIFY(map.loadConfigFile(source));
        pairs = map.getMap();
        QCOMPARE(pairs.size(), 4);
        QCOMPARE(pairs.value(QStringLiteral("2-1")), QStringLiteral("left, top"));
        QCOMPARE(pairs.value(QStringLiteral("usb:3")), QStringLiteral("semi;colon"));
        QVERIFY(map.saveConfigFile(path));
    }
    UsbPortMap reloaded;
    QVERIFY(reloaded.loadConfigFile(path));
    QCOMPARE(reloaded.getMap(), pairs);
}

void tst_UsbPortMap::saveKeepsWhatTheMapDoesNotHold()
{
    const QString path = writeMapFile(QStringLiteral("map.ini"), "[USB_MAP]\n1-1.2=Left\n[Other]\nkey=value\n");
    const QString source = writeMapFile(QStringLiteral("source.ini"), "[USB_MAP]\n1-1.3=Right\n");
    UsbPortMap map;
    QVERIFY(map.loadConfigFile(source));
    // map.ini already holds 1-1.2 and an [Other] group. After the save it still holds both and has
    // 1-1.3 added, so saving merges into the file instead of replacing it.
    QVERIFY(map.saveConfigFile(path));

    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("USB_MAP/1-1.2")).toString(), QStringLiteral("Left"));
    QCOMPARE(settings.value(QStringLiteral("USB_MAP/1-1.3")).toString(), QStringLiteral("Right"));
    QCOMPARE(settings.value(QStringLiteral("Other/key")).toString(), QStringLiteral("value"));
}

void tst_UsbPortMap::saveToAnUnwritablePlaceFails()
{
    const QString source = writeMapFile(QStringLiteral("source.ini"), "[USB_MAP]\n1-1.3=Right\n");
    // A plain file where the folder should be: nothing can be written below it.
    const QString blocker = writeMapFile(QStringLiteral("blocker"), "file");
    UsbPortMap map;
    QVERIFY(map.loadConfigFile(source));
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    // The target path lies below a plain file, so the save fails and logs exactly one ERROR line.
    QVERIFY(!map.saveConfigFile(blocker + QStringLiteral("/map.ini")));
    QCOMPARE(logs.count(), 1);
    QCOMPARE(logs.at(0).at(0).value<LOGLEVEL>(), LOGLEVEL::ERROR);
}

void tst_UsbPortMap::labelOfAPort()
{
    const QString path = writeMapFile(QStringLiteral("map.ini"), "[USB_MAP]\n1-1.2=Left\n1-1.3=\n");
    UsbPortMap map;
    QVERIFY(map.loadConfigFile(path));
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.2")), QStringLiteral("Left"));
    // A port with an empty label gives the empty label, not the port text.
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.3")), QString(""));
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.4")), QStringLiteral("1-1.4"));
    // Identifiers compare as plain, case-sensitive text.
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.2 ")), QStringLiteral("1-1.2 "));

    // clear() empties the map, so lookups fall back to the port text, while isLoaded stays true.
    map.clear();
    QCOMPARE(map.getUsb2Port(QStringLiteral("1-1.2")), QStringLiteral("1-1.2"));
    QVERIFY(map.isLoaded());
}

void tst_UsbPortMap::secondInstanceThrows()
{
    UsbPortMap map;
    QCOMPARE(Singleton<UsbPortMap>::instance(), &map);
    // The object is declared inside the macro so that the exception from its constructor is caught
    // there.
    QVERIFY_EXCEPTION_THROWN(UsbPortMap second, SingletonException);
    // The refused second object leaves the first one registered.
    QCOMPARE(Singleton<UsbPortMap>::instance(), &map);
}

QTEST_GUILESS_MAIN(tst_UsbPortMap)
#include "tst_UsbPortMap.moc"
