/*
 * Keeps text from users, devices or files literal. Message boxes are built by hand with the plain
 * text format, and tool tips are escaped only when Qt would take them for rich text. Button texts
 * get their ampersands doubled.
 */
#include "ui/widgets/PlainText.h"

#include <QMessageBox>
#include <QTextDocument>

namespace PlainText {

namespace {

// QMessageBox's static functions guess the format, and a name such as "<b>x</b>" reads as rich text.
QMessageBox::StandardButton run(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // exec returns the clicked standard button as an int, which is cast back here.
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QString toolTip(const QString& text)
{
    // WhiteSpacePre keeps spaces and line breaks, and the conversion escapes "<", ">" and "&", so
    // the tip reads as written.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

QString forButton(const QString& text)
{
    // Works on a copy, since replace changes its string in place: "R&D" becomes "R&&D", which
    // shows "R&D" with no shortcut.
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    run(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool ask(QWidget* parent, const QString& title, const QString& text)
{
    return run(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

} // namespace PlainText
