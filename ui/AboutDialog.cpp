/*
 * Builds the frameless About box. The constructor loads the designed form, connects the close
 * button and the two licence labels, and fills every label once. Each text comes from application
 * properties (font size, build timestamp, version, architecture, build time) wrapped in the same
 * rich-text page. The licence links carry internal keywords that onLinkActivated turns into local
 * files opened through LocalDocument. showEvent fixes the box at its laid-out size.
 */
#include "ui/AboutDialog.h"

#include "tools/DFUFlashCommand.h"
#include "tools/DravikFlashCommand.h"
#include "ui/LocalDocument.h"
#include "ui_AboutDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

namespace {

// These are link targets, not addresses; onLinkActivated compares the activated link against them.
const QLatin1String kAgreementLink("view_agreement");
const QLatin1String kThirdPartyLink("view_third_party_licenses");

// Every label is one rich-text document in the box's text colour, at the configured pixel size.
QString richText(int fontSize, const QString& paragraphs)
{
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">"
               "p, li { white-space: pre-wrap; } p {margin:0px; -qt-block-indent:0; text-indent:0px;}"
               "</style></head><body style=\"font-size:%1px; font-weight:400; font-style:normal; "
               "color:#53575e; background-color:#ffffff;\">")
               .arg(fontSize)
        + paragraphs + QStringLiteral("</body></html>");
}

// arg(target, text) substitutes both in one pass, so a "%" inside the target is not taken for a
// placeholder in the text.
QString linkParagraph(const QString& target, const QString& text)
{
    return QStringLiteral("<p><a href=\"%1\">%2</a></p>").arg(target, text);
}

// The licence documents ship in a folder beside the executable's.
QString licenseFolder()
{
    // The path goes up one level from the executable's folder; native separators make it match the
    // QDir::separator() joined to it later.
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/../Licenses"));
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    setWindowTitle(tr("About ") + QCoreApplication::applicationName());
    ui->label_title->setPixmap(QPixmap(QStringLiteral(":/icons/icons/title_qln.png")));
    ui->label_title->repaint();
    connect(ui->pushButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->label_license, &QLabel::linkActivated, this, &AboutDialog::onLinkActivated);
    connect(ui->label_third_party_licenses, &QLabel::linkActivated, this, &AboutDialog::onLinkActivated);
    fillTexts();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::fillTexts()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // A missing or non-numeric property reads as 0 through toInt.
    const int fontSize = application->property("FONT_SIZE_ABOUT").toInt();
    // The timestamp is seconds since the epoch; a missing one reads as 0, so the year shown is the
    // epoch's year in local time.
    const int buildYear =
        QDateTime::fromSecsSinceEpoch(application->property("APP_BUILD_TIMESTAMP").toLongLong()).date().year();

    // The application name is HTML-escaped because it is placed inside rich text.
    ui->label_copyright->setText(
        richText(fontSize,
                 QStringLiteral("<p>%1 writes firmware onto USB-attached devices. Build of %2.</p>")
                     .arg(QCoreApplication::applicationName().toHtmlEscaped())
                     .arg(buildYear)));
    ui->label_infos_version->setText(richText(
        fontSize,
        QStringLiteral("<p>Version: %1 %2<br>")
                .arg(application->property("APP_FULL_VERSION").toString(), application->property("APP_ARCH").toString())
            + QStringLiteral("Build date: %1</p><br>").arg(application->property("APP_BUILD_TIME").toString())
            + QStringLiteral("<p>Qt %1<br>").arg(QLatin1String(qVersion()))
            + QStringLiteral("%1 API %2<br>").arg(DravikFlashCommand::toolName(), DravikFlashCommand::toolVersion())
            + QStringLiteral("%1 API %2<br>").arg(DFUFlashCommand::toolName(), DFUFlashCommand::toolVersion())
            + QStringLiteral("</p>")));
    // Only this label opens links by itself; the licence labels leave this off so their keywords
    // reach onLinkActivated instead.
    ui->label_bug_report->setOpenExternalLinks(true);
    // The heading repeats the configured pixel size inline, adding bold weight and its own colour.
    ui->label_bug_report->setText(
        richText(fontSize,
                 QStringLiteral("<p style=\"font-size:%1px; font-weight:600; color:#086db6;\">Report an issue:</p>")
                         .arg(fontSize)
                     + QStringLiteral("<p>Please contact the Zorvik Customer team.</p>"
                                      "<p style=\"-qt-paragraph-type:empty;\"></p>")));
    ui->label_license->setText(richText(fontSize, linkParagraph(kAgreementLink, tr("View license agreement"))));
    ui->label_third_party_licenses->setText(
        richText(fontSize, linkParagraph(kThirdPartyLink, tr("View third party licenses"))));
}

void AboutDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Resizing after the base showEvent fits the box to the filled texts; fixing that size keeps
    // the frameless box from being resized.
    adjustSize();
    setFixedSize(size());
}

void AboutDialog::onLinkActivated(const QString& link)
{
    // A missing file or folder is logged; the box stays as it is.
    const QString target = link.toLower();
    if (target == kAgreementLink) {
        LocalDocument::open(licenseFolder() + QDir::separator()
                                + QStringLiteral("Zorvik_Development_Tools_Limited_License_Agreement.txt"),
                            tr("the license agreement"));
    } else if (target == kThirdPartyLink) {
        // The third-party entry opens the whole folder, while the agreement opens one named file
        // inside it.
        LocalDocument::open(licenseFolder(), tr("the third party licenses"));
    }
}
