/*
 * Moves each row's value between the settings file, its SettingBase and its field through value
 * and show, with Use deciding which of load, save and restore do anything. Path, folder and hex
 * rows override only those hooks or beforeSave.
 */
#include "ui/options/SettingBinding.h"

#include "core/Setting.h"

#include <QDir>
#include <QSettings>

namespace {

// A masked hex field reads "0x" when nothing was typed.
bool hasDigits(const QString& text)
{
    // "0x__" leaves "__" after the prefix, empty once the blanks go, so false; "0x1_" leaves "1",
    // so true.
    return !text.mid(2).remove(QLatin1Char('_')).isEmpty();
}

} // namespace

SettingBinding::SettingBinding(SettingBase& setting, Use use)
    : m_setting(setting)
    , m_use(use)
{ }

void SettingBinding::load(QSettings* file)
{
    // The file is not read: the field opens on the default.
    if (m_use == Use::NotOffered) {
        show(defaultValue());
        return;
    }
    if (file)
        m_setting.loadOrWriteDefault(*file);
    show(m_setting.stored());
}

void SettingBinding::save(QSettings* file)
{
    // beforeSave does not run either.
    if (m_use == Use::ShownOnly)
        return;
    // First, so a hex field's default fallback is the value stored.
    beforeSave();
    m_setting.setStored(value());
    if (file)
        file->setValue(m_setting.key(), m_setting.stored());
}

void SettingBinding::restore()
{
    if (m_use == Use::ShownOnly)
        return;
    m_setting.setStored(defaultValue());
    show(m_setting.stored());
}

bool SettingBinding::changesAtNextLaunch() const
{
    // The field's value against the value stored.
    return m_use == Use::EditedForNextLaunch && value() != m_setting.stored();
}

QVariant SettingBinding::defaultValue() const
{
    return m_setting.storedDefault();
}

QVariant PathBinding::value() const
{
    return QDir::fromNativeSeparators(m_field->text());
}

void PathBinding::show(const QVariant& value)
{
    TextBinding::show(QDir::toNativeSeparators(value.toString()));
}

QVariant FolderBinding::value() const
{
    return QDir(m_field->text()).absolutePath();
}

void FolderBinding::beforeSave()
{
    // Not checked: the path is stored whether or not the folder could be made.
    const QDir folder(m_field->text());
    if (!folder.exists())
        folder.mkpath(QStringLiteral("."));
}

HexBinding::HexBinding(SettingBase& setting, QLineEdit* field, int digits, Use use)
    : TextBinding(setting, field, use)
{
    // For four digits the mask is "\0\xHHHH;_": the literal "0x", four required hex digits, blanks
    // shown as '_'.
    field->setInputMask(QStringLiteral("\\0\\x") + QString(digits, QLatin1Char('H')) + QStringLiteral(";_"));
}

bool HexBinding::isPartlyTyped(const QLineEdit& field)
{
    return !field.hasAcceptableInput() && hasDigits(field.text());
}

void HexBinding::beforeSave()
{
    if (!hasDigits(m_field->text()))
        m_field->setText(defaultValue().toString());
}
