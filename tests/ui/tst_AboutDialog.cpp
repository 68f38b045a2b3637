// The about box as the about action opens it: its fixed frameless size, the version lines read
// from the published build data and the downloaders (the simulator's dfu-util), and the two
// licence links, whatever their letter case.

#include "OpenedUrls.h"
#include "SimulatedDevices.h"
#include "app/ApplicationInfo.h"
#include "core/FMConst.h"
#include "tests/core/RecordedLog.h"
#include "ui/AboutDialog.h"
#include "ui/UiResources.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// Parses the label's text as HTML and returns only what a reader sees, so tags and inline styles
// drop out and checks compare visible words; block and line breaks come back as "\n", which the
// version check relies on.
QString plainText(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Rebuilt on each call from the running executable's folder, one level up. The same path serves as
// the expected target of both licence links and as the folder that must be absent.
QString licenseFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Licenses");
}

} // namespace

// Each slot gets a freshly built, shown dialog from init, which cleanup deletes. m_sim lives for
// the whole run because initTestCase hands one of its tool paths to FMConst.
class tst_AboutDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before any dialog is built, so the dialog finds the published build data, the UI
    // resources and the configured dfuDownloader tool.
    void initTestCase();
    // A new dialog per slot keeps a resize, a close or a hidden state from leaking into the next
    // slot.
    void init();
    void cleanup();

    void isAFixedFramelessBox();
    void showsVersionsAndSupport();
    void linksOpenTheLicenceDocuments_data();
    void linksOpenTheLicenceDocuments();
    void clickingTheAgreementLinkOpensIt();
    void escapeAndCloseEndIt();

private:
    // Looks a widget up by object name. qFatal stops the whole run with the missing name printed,
    // rather than letting a test dereference null when a form widget is renamed.
    template <typename T>
    T* child(const QString& name) const
    {
        T* found = m_dialog->findChild<T*>(name);
        if (!found)
            qFatal("no %s", qPrintable(name));
        return found;
    }

    // Supplies the dfu-util whose path is set as the dfuDownloader tool, so the DFU version line
    // has a tool to report on.
    SimulatedDevices m_sim;
    std::unique_ptr<AboutDialog> m_dialog;
};

void tst_AboutDialog::initTestCase()
{
    // Must come before any AboutDialog exists. The build timestamp checked in
    // showsVersionsAndSupport is read back from the application's APP_BUILD_TIMESTAMP property.
    ApplicationInfo::publish(*QCoreApplication::instance());
    UiResources::init();
    QVERIFY(m_sim.isValid());
    // If either check fails here, initTestCase fails, and then no test slot runs.
    QVERIFY(FMConst::setTool(QStringLiteral("dfuDownloader"), m_sim.toolPath(QStringLiteral("dfu-util"))));
}

void tst_AboutDialog::init()
{
    m_dialog = std::make_unique<AboutDialog>();
    m_dialog->show();
    // Waits until the window is really on screen, so its size and the click positions used later
    // are the laid-out ones.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void tst_AboutDialog::cleanup()
{
    // Deletes the dialog. The next init builds a new one.
    m_dialog.reset();
}

void tst_AboutDialog::isAFixedFramelessBox()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("About Zorvik® Quillon Lite"));
    QVERIFY(m_dialog->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(m_dialog->size(), QSize(548, 400));
    QCOMPARE(m_dialog->minimumSize(), QSize(548, 400));
    QCOMPARE(m_dialog->maximumSize(), QSize(548, 400));
    // Minimum and maximum both equal the size, so a request for 700x400 or any other size is
    // clamped back to 548x400.
    m_dialog->resize(700, 500);
    QCOMPARE(m_dialog->size(), QSize(548, 400));
    // A non-null pixmap shows that the images came through the resources loaded by
    // UiResources::init.
    QVERIFY(!child<QLabel>(QStringLiteral("label_title"))->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!child<QLabel>(QStringLiteral("right_banner"))->pixmap(Qt::ReturnByValue).isNull());
}

void tst_AboutDialog::showsVersionsAndSupport()
{
    const QString versions = plainText(child<QLabel>(QStringLiteral("label_infos_version")));
    // The trailing "\n" requires the version to end its line, so extra text after "x64" on the
    // same line fails the check.
    QVERIFY2(versions.contains(QStringLiteral("Version: 5.3.2.0 x64\n")), qPrintable(versions));
    QVERIFY2(versions.contains(QStringLiteral("Build date: ")), qPrintable(versions));
    QVERIFY2(versions.contains(QStringLiteral("Qt 5.15.")), qPrintable(versions));
    // Only the DFU downloader is pointed at a tool in initTestCase; the other downloader line is
    // expected to read unknown.
    QVERIFY2(versions.contains(QStringLiteral("Dravik Downloader API unknown")), qPrintable(versions));
    QVERIFY2(versions.contains(QStringLiteral("DFU Downloader API 0.11")), qPrintable(versions));

    // The notice names the year of the published build time.
    const QString notice = plainText(child<QLabel>(QStringLiteral("label_copyright")));
    // Uses the same published property as the notice, so the check holds for any build time.
    // Seconds since the epoch are converted in local time before the year is taken.
    const int year = QDateTime::fromSecsSinceEpoch(qApp->property("APP_BUILD_TIMESTAMP").toLongLong()).date().year();
    QVERIFY2(notice.contains(QString::number(year)), qPrintable(notice));

    const QLabel* support = child<QLabel>(QStringLiteral("label_bug_report"));
    QVERIFY(plainText(support).startsWith(QStringLiteral("Report an issue:")));
    QVERIFY(support->openExternalLinks());
    // Every text is drawn at the configured pixel size; the heading bold and blue.
    QVERIFY(support->text().contains(QStringLiteral("font-size:11px; font-weight:600; color:#086db6;")));
    // Every label that is not plain text and has some text must carry the regular-weight style.
    // Empty and plain-text labels carry no markup, so they are skipped.
    for (const QLabel* label : m_dialog->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText && !label->text().isEmpty())
            QVERIFY2(label->text().contains(QStringLiteral("font-size:11px; font-weight:400;")),
                     qPrintable(label->objectName()));
    }
    // The button's text is compared exactly, with no mnemonic ampersand.
    QCOMPARE(child<QPushButton>(QStringLiteral("pushButtonClose"))->text(), QStringLiteral("Close"));
}

void tst_AboutDialog::linksOpenTheLicenceDocuments_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("link");
    // An empty path in this column means the activation must open nothing and log nothing.
    QTest::addColumn<QString>("opened"); // path opened, empty for none

    const QString agreement = licenseFolder()
        + QStringLiteral("/Zorvik_Development_Tools_Limited_License_Agreement.txt");
    QTest::newRow("agreement") << "label_license"
                               << "view_agreement" << agreement;
    // Same target as the row above: link names are matched whatever their letter case.
    QTest::newRow("agreement, other case") << "label_license"
                                           << "View_AGREEMENT" << agreement;
    QTest::newRow("third party") << "label_third_party_licenses"
                                 << "view_third_party_licenses" << licenseFolder();
    QTest::newRow("third party, other case") << "label_third_party_licenses"
                                             << "VIEW_Third_Party_Licenses" << licenseFolder();
    // "view_agreements" is the agreement link name with an extra trailing letter. It must match
    // nothing: no URL is opened and no warning is logged.
    QTest::newRow("another link") << "label_license"
                                  << "view_agreements" << QString();
}

void tst_AboutDialog::linksOpenTheLicenceDocuments()
{
    QFETCH(QString, label);
    QFETCH(QString, link);
    QFETCH(QString, opened);

    // No licence folder beside the test: its absence changes nothing in the box.
    QVERIFY(!QFileInfo::exists(licenseFolder()));
    // Collects the file-scheme URLs the dialog asks to open; urls.urls is read back below.
    const OpenedUrls urls({QStringLiteral("file")});
    const QString before = plainText(child<QLabel>(QStringLiteral("label_infos_version")));
    // Created just before the activation, so only warnings caused by this link are counted.
    const RecordedLog log;
    // Emitting the signal runs the same handler a click would, without having to locate the link
    // text on screen.
    emit child<QLabel>(label)->linkActivated(link);

    QCOMPARE(urls.urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl::fromLocalFile(opened)});
    // The missing document is named with the place it was looked for.
    const QStringList warnings = log.at(QStringLiteral("WARNING"));
    QCOMPARE(warnings.size(), opened.isEmpty() ? 0 : 1);
    // The path is compared in native form, for example with backslashes on Windows, because that
    // is how the warning prints it.
    if (!opened.isEmpty())
        QVERIFY2(warnings.first().endsWith(QDir::toNativeSeparators(opened) + QStringLiteral(" does not exist")),
                 qPrintable(warnings.first()));
    // A failed open must neither close the box nor alter its version text.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(plainText(child<QLabel>(QStringLiteral("label_infos_version"))), before);
}

void tst_AboutDialog::clickingTheAgreementLinkOpensIt()
{
    const OpenedUrls urls({QStringLiteral("file")});
    QLabel* label = child<QLabel>(QStringLiteral("label_license"));
    // The link is the label's only text, at its bottom left.
    const QPoint onLink(10, label->height() - label->fontMetrics().height() / 2 - 1);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, onLink);
    // QTRY keeps polling, so the check still passes if the open request arrives after the click
    // returns.
    QTRY_COMPARE(urls.urls.size(), 1);
    // Only the path's end is compared, because the absolute prefix depends on where the test
    // binary runs.
    QVERIFY(urls.urls.first().path().endsWith(
        QStringLiteral("/Licenses/Zorvik_Development_Tools_Limited_License_Agreement.txt")));
}

void tst_AboutDialog::escapeAndCloseEndIt()
{
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    // Escape must end the dialog exactly once and hide it.
    QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!m_dialog->isVisible());

    // The same dialog is shown again so the Close button can be tested without a new init.
    m_dialog->show();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("pushButtonClose")), Qt::LeftButton);
    QCOMPARE(finished.size(), 2);
    // The second finished signal must carry Accepted: Close accepts the dialog, unlike Escape.
    QCOMPARE(finished.last().first().toInt(), int(QDialog::Accepted));
}

QTEST_MAIN(tst_AboutDialog)
#include "tst_AboutDialog.moc"
