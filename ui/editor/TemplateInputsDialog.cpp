#include "ui/editor/TemplateInputsDialog.h"

#include "core/CustomEventLoop.h"
#include "ui/editor/FormWidget.h"
#include "ui/widgets/PlainText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>

#include <memory>

namespace {

enum Answer {
    AnswerOk = 0,
    AnswerCancel = 1
};

// The reason the answers cannot be taken yet; empty when they can.
QString refusal(const FormWidget& form)
{
    if (form.hasRequiredFieldsNotSet())
        return QStringLiteral("Some required fields are not set, please fill them!");
    // "0x12" of a GP flag's eight hex digits would reach the downloader as it stands.
    if (form.hasIncompleteFields())
        return QStringLiteral("Some fields are not complete, please complete them!");
    return QString();
}

// What the warning calls the field `id`: its label, else its id.
QString fieldName(const JsonObjectList& inputs, const QString& id)
{
    QString name = id;
    for (const JsonObject& input : inputs) {
        QString inputId;
        QString label;
        if (input.getString(QStringLiteral("id"), inputId) == JsonObject::Found && inputId == id
            && input.getString(QStringLiteral("label"), label) == JsonObject::Found && !label.isEmpty())
            name = label; // the last field of an id is the one the form shows
    }
    return name;
}

// The fields whose files do not exist yet, each with the path it names; empty when there are none.
QString missingFilesWarning(const JsonObjectList& inputs, const FormWidget& form, const QString& fileFolder)
{
    const QStringList ids = form.missingFiles(fileFolder);
    if (ids.isEmpty())
        return QString();
    const JsonObject answers = form.getFormData();
    const QDir folder(fileFolder); // an empty path is the working folder
    QStringList named;
    for (const QString& id : ids) {
        QString path;
        answers.getString(id, path);
        named << QStringLiteral("%1 (%2)").arg(fieldName(inputs, id),
                                               QDir::toNativeSeparators(folder.absoluteFilePath(path)));
    }
    return QCoreApplication::translate("TemplateInputsDialog",
                                       "These files do not exist yet: %1. The flash file loads once they do.")
        .arg(named.join(QStringLiteral(", ")));
}

} // namespace

TemplateInputsDialog::Outcome TemplateInputsDialog::ask(const JsonObjectList& inputs, QString* defaultFolder,
                                                        const QString& fileFolder, JsonObject& answers)
{
    QDialog* created = nullptr;
    FormWidget* form = nullptr;
    QDialogButtonBox* buttons = nullptr;
    if (!FormWidget::createFormDialog(inputs, created, form, defaultFolder, &buttons) || !created || !form
        || !buttons) {
        delete created;
        return Outcome::InvalidForm;
    }
    const std::unique_ptr<QDialog> dialog(created); // the form and buttons go with it

    // Ok must not close the dialog before its answers are checked: the box's own connections go,
    // and every way out ends the local loop instead.
    CustomEventLoop loop;
    buttons->disconnect();
    QObject::connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, &loop,
                     [&loop] { loop.quit(AnswerOk); });
    QObject::connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, &loop,
                     [&loop] { loop.quit(AnswerCancel); });
    QObject::connect(dialog.get(), &QDialog::rejected, &loop, [&loop] { loop.quit(AnswerCancel); });
    dialog->setModal(true);

    for (;;) {
        dialog->show();
        if (loop.exec() != AnswerOk)
            return Outcome::Cancelled;
        const QString reason = refusal(*form);
        if (reason.isEmpty())
            break;
        PlainText::critical(dialog.get(), QCoreApplication::applicationName(), reason);
    }
    const QString warning = missingFilesWarning(inputs, *form, fileFolder);
    if (!warning.isEmpty())
        PlainText::warning(dialog.get(), QCoreApplication::applicationName(), warning);
    dialog->hide();
    answers = form->getFormData();
    return Outcome::Accepted;
}
