// The main window laid out as an operator sizes it, at its minimum 800 x 600, at its first
// 1024 x 768 and at 1280 x 800, with the longest texts devices and flash files bring (32-character
// serials, long product and vendor names, long outcomes, a deep path): no label's text is cut
// unless it is drawn elided with the whole text on hover, no two controls of the flash tab overlap,
// the flash file and configuration names are whole or drawn elided (whole wherever the tab has
// room for them, never below the boxes' minimum), the log level box and its list show every level
// whole, and the device rows fit the device area on one column grid. A row draws every value
// whole that it has room for (a value is elided only where the flash's outcome has nothing to
// spare), the word of a flash's outcome stays readable, and so does what a phone needs.

#include "DeviceManagerFixture.h"
#include "HoverText.h"
#include "LabelFit.h"
#include "MainWindowTestSetup.h"
#include "engine/FlashManager.h"
#include "ui/ElidedLabel.h"
#include "ui/FlashBasicWidget.h"
#include "ui/MainWindow.h"
#include "ui/QPhoneWidget.h"
#include "ui/widgets/ElidedComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString kLongVendor = QStringLiteral("Zorvik Development Tools Limited Manufacturing");
const QString kLongProduct = QStringLiteral("Quillon Reference Tablet Engineering Sample Rev C");
// What the rows' flashes end with, and the word of each that must stay readable.
const QList<QPair<QString, QString>> kOutcomes{
    {QStringLiteral("F1: Flash failed (Command type: Internal)"), QStringLiteral("Flash failed")},
    {QStringLiteral("Cannot start flash: Device F2 cannot be used (adb: unauthorized): confirm the USB debugging "
                    "prompt on the phone"),
     QStringLiteral("Cannot start flash")},
    {QStringLiteral("F3: Flash cancelled"), QStringLiteral("Flash cancelled")},
    {QStringLiteral("R58M12ABCDE: Flash success (duration: 1 min 5 s)"), QStringLiteral("Flash success")},
};

// A 32-character serial, different in its last character per device.
QString longSerial(int index)
{
    return QStringLiteral("QLN0123456789ABCDEFGHIJKLMNOPQR") + QString::number(index);
}

// What a plain combo box of `combo`'s size and state draws with `text` as its choice.
QImage drawnAsPlainCombo(QComboBox* combo, const QString& text)
{
    QComboBox plain(combo->parentWidget());
    plain.setGeometry(combo->geometry());
    plain.setEnabled(combo->isEnabled());
    plain.addItem(text);
    return plain.grab().toImage();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_MainWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingCutNothingOverlapping_data();
    void nothingCutNothingOverlapping();

private:
    template <typename T>
    T* child(const QString& name) const
    {
        return MainWindowTestSetup::requiredChild<T>(*m_window, name);
    }

    QTemporaryDir m_dir;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
    std::unique_ptr<FlashManager> m_flashManager;
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindowLayout::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MainWindowTestSetup::prepareApplication();
    qApp->setProperty("FONT_SIZE_DEVICE_WIDGET", 10); // as start-up sets it
}

void tst_MainWindowLayout::init()
{
    MainWindowTestSetup::useFreshHome(m_dir, m_settings);
}

void tst_MainWindowLayout::cleanup()
{
    MessageHandler::instance()->setMainTextEditLog(nullptr);
    m_window.reset();
    m_flashManager.reset();
    m_settings.reset();
}

void tst_MainWindowLayout::nothingCutNothingOverlapping_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("namesWhole"); // whether the tab has room for both names
    QTest::newRow("minimum 800x600") << QSize(800, 600) << false;
    QTest::newRow("first 1024x768") << QSize(1024, 768) << true;
    QTest::newRow("wide 1280x800") << QSize(1280, 800) << true;
}

void tst_MainWindowLayout::nothingCutNothingOverlapping()
{
    QFETCH(QSize, size);
    QFETCH(bool, namesWhole);
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    const int deviceCount = 3;
    for (int index = 0; index < deviceCount; ++index) {
        QVERIFY(fixture.sim.addDevice(longSerial(index), QStringLiteral("1-%1").arg(index + 2), QStringLiteral("mos"),
                                      {QStringLiteral("--soc-serial"), longSerial(index).toLower(),
                                       QStringLiteral("--prop"), QStringLiteral("ro.product.model=") + kLongProduct,
                                       QStringLiteral("--prop"),
                                       QStringLiteral("ro.product.manufacturer=") + kLongVendor}));
    }
    // A phone its tool cannot use: its row says what it needs.
    QVERIFY(fixture.sim.addDevice(QStringLiteral("NP1"), QStringLiteral("1-9"), QStringLiteral("mos"),
                                  {QStringLiteral("--access"), QStringLiteral("no_permissions")}));
    QVERIFY(fixture.scan());
    const QString flashFile = QDir(qEnvironmentVariable("HOME"))
                                  .filePath(QStringLiteral(
                                      "releases/quillon-reference-tablet/engineering-builds/"
                                      "2026-12-12-nightly-with-a-long-name/reference-tablet-update.json"));
    QVERIFY(write(flashFile, R"({"flash": {"version": "3.0", "configurations": {"a": {"name":
        "Update every partition and keep the user data", "startState": "mos", "default": true}},
        "commands": [{"tool": "adb", "args": "reboot", "timeout": 1000, "retry": 1, "description": "Reboot"}]}})"));

    m_window = std::make_unique<MainWindow>();
    m_flashManager = std::make_unique<FlashManager>();
    MainWindow& window = *m_window;
    window.setFlashManager(m_flashManager.get());
    window.setDeviceManager(&fixture.manager);
    window.show();
    window.resize(size);
    window.initAppStyle();
    QCoreApplication::processEvents();
    child<FlashBasicWidget>(QStringLiteral("widgetFlashBasic"))->loadLocalFile(flashFile);
    // The tab loads on a thread of its own; the label names the file once the load is in.
    auto* fileLabel = child<ElidedLabel>(QStringLiteral("labelFlashFileLoaded"));
    QTRY_VERIFY_WITH_TIMEOUT(fileLabel->text().startsWith(QDir::toNativeSeparators(flashFile)), 30000);

    QList<QPhoneWidget*> rows;
    QPhoneWidget* unusable = nullptr;
    for (auto* view : window.findChildren<QPhoneWidget*>()) {
        if (!view->isVisible())
            continue;
        rows << view;
        if (view->getDevice()->getSerial() == QLatin1String("NP1"))
            unusable = view;
    }
    QCOMPARE(rows.size(), deviceCount + 1);
    QVERIFY(unusable);
    for (int index = 0; index < rows.size(); ++index)
        rows.at(index)->onFlashInfo(rows.at(index)->getDevice(), kOutcomes.at(index).first);
    // The names come with the property reader's answers.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rows.begin(), rows.end(),
                                         [unusable](QPhoneWidget* row) {
                                             return row == unusable
                                                 || row->findChild<QLabel*>(QStringLiteral("hwDevice"))->text()
                                                 == kLongProduct;
                                         }),
                             20000);
    QCOMPARE(window.size(), size);

    // A row's value is drawn elided only where the row has no room to spare for it: the flash's
    // outcome and bar, which take the rest, are no wider than they ask to be. The rows take their
    // new columns as the layout requests travel up: until then the check waits.
    const auto valuesCutWithRoomToSpare = [&rows] {
        QStringList cut;
        for (QPhoneWidget* row : qAsConst(rows)) {
            int spare = 0;
            for (const char* flexible : {"status", "progressBar"}) {
                const QWidget* part = row->findChild<QWidget*>(QLatin1String(flexible));
                spare += std::max(0, part->width() - part->sizeHint().width());
            }
            for (const char* name : {"platform_label", "hwDevice", "statusDevice", "serialSOC", "serialAndroid"}) {
                const auto* value = row->findChild<ElidedLabel*>(QLatin1String(name));
                const int missing = value->wholeTextWidth() - value->width();
                if (value->isElided() && spare >= missing)
                    cut << QStringLiteral("%1 \"%2\" lacks %3 px, %4 px to spare")
                               .arg(QLatin1String(name), value->text())
                               .arg(missing)
                               .arg(spare);
            }
        }
        return cut.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(valuesCutWithRoomToSpare(), QString());
    if (size.width() >= 1280) {
        for (QPhoneWidget* row : qAsConst(rows)) {
            for (const ElidedLabel* value : row->findChildren<ElidedLabel*>())
                QVERIFY2(!value->isElided() || value->objectName() == QLatin1String("status"),
                         qPrintable(value->text()));
        }
    }
    // The word of each outcome stays whole, on one line or over two.
    for (int index = 0; index < rows.size(); ++index) {
        const QString shown = rows.at(index)->findChild<ElidedLabel*>(QStringLiteral("status"))->shownText();
        QVERIFY2(QString(shown).replace(QLatin1Char('\n'), QLatin1Char(' ')).contains(kOutcomes.at(index).second),
                 qPrintable(shown));
    }
    // What the phone needs is said whole, its remedy on hover.
    const auto* needs = unusable->findChild<ElidedLabel*>(QStringLiteral("statusDevice"));
    QCOMPARE(needs->text(), QStringLiteral("NO PERMISSIONS"));
    QVERIFY2(!needs->isElided(), qPrintable(needs->shownText()));
    QVERIFY(needs->toolTip().contains(QLatin1String("plug the device in again")));

    // Labels: whole, or elided with the whole text on hover.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->width() == 0 || label->window() != &window)
            continue;
        const QString cut = LabelFit::cutText(label);
        QVERIFY2(
            cut.isEmpty(),
            qPrintable(label->objectName() + QStringLiteral(" \"") + label->text() + QStringLiteral("\": ") + cut));
        if (auto* elided = qobject_cast<ElidedLabel*>(label); elided && elided->isElided())
            QCOMPARE(hoverText(label), label->text());
    }
    // One line, cut in the middle: the start of the path and the configuration stay.
    QVERIFY(!fileLabel->wordWrap());
    QVERIFY2(fileLabel->isElided() || size.width() > 800, qPrintable(fileLabel->shownText()));
    if (fileLabel->isElided()) {
        QVERIFY(fileLabel->shownText().startsWith(fileLabel->text().left(4)));
        QVERIFY(fileLabel->shownText().endsWith(fileLabel->text().right(4)));
    }

    const auto textField = [](const QComboBox* combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    };
    // The flash file's and configuration's names: whole where the tab has room for them, else
    // elided with the whole name on hover; the boxes never below their minimum.
    for (const QString& name : {QStringLiteral("comboXmlFlashFile"), QStringLiteral("comboBoxCfgs")}) {
        auto* combo = child<ElidedComboBox>(name);
        const int shown = combo->fontMetrics().horizontalAdvance(combo->shownText());
        QVERIFY2(shown <= textField(combo).width(),
                 qPrintable(name + QStringLiteral(" %1 px in %2 px").arg(shown).arg(textField(combo).width())));
        QVERIFY2(combo->width() >= 120, qPrintable(name + QStringLiteral(" %1 px").arg(combo->width())));
        // The box itself first: the plain one made beside it afterwards cannot change how it draws.
        const QImage real = combo->grab().toImage();
        QVERIFY2(drawnAsPlainCombo(combo, combo->shownText()) == real, qPrintable(name));
        if (namesWhole)
            QVERIFY2(!combo->isElided(),
                     qPrintable(name + QStringLiteral(" \"") + combo->shownText()
                                + QStringLiteral("\" in %1 px").arg(combo->width())));
        if (combo->isElided())
            QVERIFY2(hoverText(combo).contains(combo->currentText()), qPrintable(hoverText(combo)));
    }
    // A name of 46 characters does not fit the smallest window.
    QCOMPARE(child<ElidedComboBox>(QStringLiteral("comboBoxCfgs"))->isElided(), !namesWhole);

    // The log level box shows each level whole, and so does its list.
    auto* levels = child<QComboBox>(QStringLiteral("comboBox_loggerLevel"));
    const QRect field = textField(levels);
    for (int index = 0; index < levels->count(); ++index)
        QVERIFY2(levels->fontMetrics().horizontalAdvance(levels->itemText(index)) <= field.width(),
                 qPrintable(levels->itemText(index)
                            + QStringLiteral(" %1 px in %2 px")
                                  .arg(levels->fontMetrics().horizontalAdvance(levels->itemText(index)))
                                  .arg(field.width())));
    levels->showPopup();
    QAbstractItemView* list = levels->view();
    QTRY_VERIFY(list->isVisible());
    for (int index = 0; index < levels->count(); ++index) {
        const int needed = list->sizeHintForIndex(list->model()->index(index, 0)).width();
        QVERIFY2(needed <= list->viewport()->width(),
                 qPrintable(levels->itemText(index)
                            + QStringLiteral(" %1 px in a list of %2 px").arg(needed).arg(list->viewport()->width())));
    }
    levels->hidePopup();

    // The flash tab's controls side by side, none over another.
    auto* tab = child<FlashBasicWidget>(QStringLiteral("widgetFlashBasic"));
    QList<QWidget*> controls;
    for (QWidget* each : tab->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLabel*>(each) || qobject_cast<QComboBox*>(each)
            || qobject_cast<QAbstractButton*>(each) || qobject_cast<QLineEdit*>(each);
        if (control && each->isVisible() && each->parentWidget()->inherits("QWidget")
            && !qobject_cast<QComboBox*>(each->parentWidget()))
            controls << each;
    }
    QVERIFY(controls.size() >= 8);
    for (int first = 0; first < controls.size(); ++first) {
        const QRect a(controls.at(first)->mapTo(tab, QPoint()), controls.at(first)->size());
        QVERIFY2(tab->rect().contains(a),
                 qPrintable(controls.at(first)->objectName() + QStringLiteral(" leaves the tab")));
        for (int second = first + 1; second < controls.size(); ++second) {
            const QRect b(controls.at(second)->mapTo(tab, QPoint()), controls.at(second)->size());
            QVERIFY2(!a.intersects(b),
                     qPrintable(controls.at(first)->objectName() + QStringLiteral(" overlaps ")
                                + controls.at(second)->objectName()));
        }
    }

    // The rows fit the device area, their parts in the same columns.
    const QWidget* viewport = child<QScrollArea>(QStringLiteral("scrollArea"))->viewport();
    const auto columns = [](QPhoneWidget* row) {
        QStringList places;
        for (const char* name : {"pushButton_startStop", "progressBar", "status", "serialAndroid", "hwDevice"}) {
            const QWidget* part = row->findChild<QWidget*>(QLatin1String(name));
            places << QStringLiteral("%1 %2+%3")
                          .arg(QLatin1String(name))
                          .arg(part->mapTo(row, QPoint()).x())
                          .arg(part->width());
        }
        return places;
    };
    for (QPhoneWidget* row : qAsConst(rows)) {
        QVERIFY2(row->mapTo(viewport, QPoint()).x() + row->width() <= viewport->width(),
                 qPrintable(QStringLiteral("row %1 px in %2 px").arg(row->width()).arg(viewport->width())));
        QCOMPARE(columns(row), columns(rows.first()));
        // A row's names and values line up under each other.
        for (const auto& column :
             {QStringList{"platform_text", "hwDevice_text", "statusDevice_text", "batt_label"},
              QStringList{"platform_label", "hwDevice", "statusDevice"}, QStringList{"serialSOC", "serialAndroid"}}) {
            QStringList places;
            for (const QString& name : column)
                places << QString::number(row->findChild<QWidget*>(name)->mapTo(row, QPoint()).x());
            places.removeDuplicates();
            QVERIFY2(places.size() == 1,
                     qPrintable(column.join(QLatin1Char(' ')) + QStringLiteral(": ") + places.join(QLatin1Char(' '))));
        }
        for (const QWidget* part : row->findChildren<QWidget*>()) {
            QVERIFY2(
                !part->isVisible() || part->width() >= part->minimumWidth(),
                qPrintable(part->objectName()
                           + QStringLiteral(" %1 px below its %2 px").arg(part->width()).arg(part->minimumWidth())));
        }
    }
    rows.first()->onFlashInfo(rows.first()->getDevice(), QStringLiteral("Done"));
    rows.first()->findChild<QLabel*>(QStringLiteral("serialAndroid"))->setText(QStringLiteral("A"));
    QCoreApplication::processEvents();
    QCOMPARE(columns(rows.first()), columns(rows.last()));
}

QTEST_MAIN(tst_MainWindowLayout)
#include "tst_MainWindowLayout.moc"
