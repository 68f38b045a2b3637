#pragma once

// One row of the options dialog's table: a stored setting and the field that shows it. The dialog's
// load, OK and Restore are loops over its rows; a kind of field says only how it shows a value and
// which value it holds, and a field with a rule of its own (a hex value with a fallback, a folder
// made on OK, a path shown with native separators) is a kind of its own. Values pass in the form
// the settings file keeps them (SettingBase::stored). The dialog owns its rows; GUI thread.

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QVariant>

#include <type_traits>
#include <utility>

class QSettings;
class SettingBase;

class SettingBinding
{
public:
    // What the dialog does with the row.
    enum class Use {
        Edited,              // loaded, stored by OK, put back to its default by Restore
        EditedForNextLaunch, // as Edited; the program reads it at start, so OK says a change waits
        ShownOnly,           // loaded and shown; OK and Restore leave it alone
        NotOffered,          // stored by OK and put back by Restore, but the dialog opens on the default
    };

    SettingBinding(const SettingBinding&) = delete;
    SettingBinding& operator=(const SettingBinding&) = delete;
    virtual ~SettingBinding() = default;

    // The key's value from `file` into the setting (its default written back when the file lacks
    // it), then shown. A null `file` (the settings file may not be used) shows the value in use.
    void load(QSettings* file);
    // The field's value into the setting and under the key of `file`, when there is one.
    void save(QSettings* file);
    // The setting back to its default, and shown; the dialog's closing save stores it.
    void restore();
    // Whether OK would change a setting that takes effect at the next launch only.
    bool changesAtNextLaunch() const;

protected:
    SettingBinding(SettingBase& setting, Use use);

    // What the field holds, in the form the file keeps; and the field made to show `value`.
    virtual QVariant value() const = 0;
    virtual void show(const QVariant& value) = 0;
    // Runs on OK before the field's value is taken.
    virtual void beforeSave() { }

    QVariant defaultValue() const;

private:
    SettingBase& m_setting;
    const Use m_use;
};

// A field whose value is read and shown through two of its own functions. A check box or a
// checkable group stores true when checked (a number setting 1 or 0, and any other number than 0
// checks it).
template <typename Field, auto Read, auto Write>
class FieldBinding : public SettingBinding
{
public:
    FieldBinding(SettingBase& setting, Field* field, Use use = Use::Edited)
        : SettingBinding(setting, use)
        , m_field(field)
    { }

protected:
    using Value = std::decay_t<decltype((std::declval<const Field&>().*Read)())>;

    QVariant value() const override { return QVariant::fromValue((m_field->*Read)()); }
    void show(const QVariant& value) override { (m_field->*Write)(value.value<Value>()); }

    Field* const m_field;
};

using CheckBinding = FieldBinding<QCheckBox, &QCheckBox::isChecked, &QCheckBox::setChecked>;
using GroupBinding = FieldBinding<QGroupBox, &QGroupBox::isChecked, &QGroupBox::setChecked>;
using SpinBinding = FieldBinding<QSpinBox, &QSpinBox::value, &QSpinBox::setValue>;
using PlainTextBinding = FieldBinding<QTextEdit, &QTextEdit::toPlainText, &QTextEdit::setPlainText>;
// A one-line text, kept as typed.
using TextBinding = FieldBinding<QLineEdit, &QLineEdit::text, &QLineEdit::setText>;

// A file or folder name: shown with the system's separators, stored with '/'.
class PathBinding : public TextBinding
{
public:
    using TextBinding::TextBinding;

protected:
    QVariant value() const override;
    void show(const QVariant& value) override;
};

// A folder the program fills: OK stores its absolute path and makes it when it is missing.
class FolderBinding : public TextBinding
{
public:
    using TextBinding::TextBinding;

protected:
    QVariant value() const override;
    void beforeSave() override;
};

// A hex value typed behind the mask "0x" and `digits` hex digits; a field left without a digit
// takes the setting's default on OK, and shows it.
class HexBinding : public TextBinding
{
public:
    HexBinding(SettingBase& setting, QLineEdit* field, int digits, Use use = Use::Edited);

    // The field holds some digits, but fewer than its mask asks for ("0x12").
    static bool isPartlyTyped(const QLineEdit& field);

protected:
    void beforeSave() override;
};
