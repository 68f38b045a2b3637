#pragma once

#include "core/SettingList.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QVariant>

#include <cstdint>

// One setting: its key in the settings file (none for a value of this run only), its default and
// the value in use. Flash threads read settings while the main thread rewrites them (the settings
// loader, the options dialog), so the value is read and written under a guard; a read returns a
// copy. Each setting adds itself to its owner's list, through which the loader and the resets
// reach every setting.
class SettingBase
{
public:
    // What the settings loader does with the key.
    enum class Loading {
        WritesDefault, // a missing key takes the default, which is written back
        WhenPresent,   // read only when the file holds it; never written
        NotLoaded,     // left alone: the options dialog or the command line sets it
        NotStored,     // no key: a value of this run only, e.g. a path in the current home folder
    };

    SettingBase(const SettingBase&) = delete;
    SettingBase& operator=(const SettingBase&) = delete;

    const QString& key() const { return m_key; }

    // Reads the key from `settings` as the loading rule says; a default is written through
    // `settings`, which the caller syncs.
    void load(QSettings& settings);
    // Reads the key from `settings`, whatever the loading rule: a missing key takes the default,
    // written back. For a reader that offers the setting to edit (the options dialog).
    void loadOrWriteDefault(QSettings& settings);
    // What load does when the file lacks the key, for a run without a settings file to read or
    // to write the default to.
    void loadDefault();

    // Back to the value at program load.
    virtual void reset() = 0;
    // The value in use in the form the settings file keeps, and back (converted by the file's
    // rules: a text that is not a number gives 0).
    virtual QVariant stored() const = 0;
    virtual void setStored(const QVariant& value) = 0;
    // The default in that form.
    virtual QVariant storedDefault() const = 0;

protected:
    SettingBase(SettingList& owner, const QString& key, Loading loading);
    ~SettingBase() = default;

private:
    const QString m_key;
    const Loading m_loading;
};

namespace SettingStorage {

// How each value type is kept in the settings file.
inline QVariant toStored(bool value)
{
    return value;
}
inline QVariant toStored(int value)
{
    return value;
}
inline QVariant toStored(unsigned int value)
{
    return value;
}
inline QVariant toStored(unsigned char value)
{
    return static_cast<int>(value);
}
inline QVariant toStored(uint64_t value)
{
    return static_cast<qulonglong>(value);
}
inline QVariant toStored(const QString& value)
{
    return value;
}

inline void fromStored(const QVariant& stored, bool& value)
{
    value = stored.toBool();
}
inline void fromStored(const QVariant& stored, int& value)
{
    value = stored.toInt();
}
inline void fromStored(const QVariant& stored, unsigned int& value)
{
    value = stored.toUInt();
}
// One byte: only the low 8 bits are kept.
inline void fromStored(const QVariant& stored, unsigned char& value)
{
    value = static_cast<unsigned char>(stored.toUInt() & 0xff);
}
inline void fromStored(const QVariant& stored, uint64_t& value)
{
    value = stored.toULongLong();
}
inline void fromStored(const QVariant& stored, QString& value)
{
    value = stored.toString();
}

} // namespace SettingStorage

template <typename T>
class Setting : public SettingBase
{
public:
    // A default computed when it is needed, e.g. a path in the current home folder.
    using Computed = T (*)();

    Setting(SettingList& owner, const QString& key, const T& fixedDefault, Loading loading = Loading::WritesDefault)
        : SettingBase(owner, key, loading)
        , m_fixedDefault(fixedDefault)
        , m_value(fixedDefault)
    { }

    // `atLoad`, when given, is the value before the loader first runs, if it differs from the default.
    Setting(SettingList& owner, const QString& key, Computed computedDefault, Loading loading = Loading::WritesDefault,
            Computed atLoad = nullptr)
        : SettingBase(owner, key, loading)
        , m_computedDefault(computedDefault)
        , m_atLoad(atLoad)
        , m_value(atLoad ? atLoad() : computedDefault())
    { }

    // Any thread: a copy of the value in use.
    T get() const
    {
        QMutexLocker guard(&m_guard);
        return m_value;
    }
    operator T() const { return get(); }

    void set(const T& value)
    {
        QMutexLocker guard(&m_guard);
        m_value = value;
    }
    Setting& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    T defaultValue() const { return m_computedDefault ? m_computedDefault() : m_fixedDefault; }

    void reset() override { set(m_atLoad ? m_atLoad() : defaultValue()); }
    QVariant stored() const override { return SettingStorage::toStored(get()); }
    void setStored(const QVariant& value) override
    {
        T converted{};
        SettingStorage::fromStored(value, converted);
        set(converted);
    }
    QVariant storedDefault() const override { return SettingStorage::toStored(defaultValue()); }

private:
    const T m_fixedDefault{};
    const Computed m_computedDefault = nullptr;
    const Computed m_atLoad = nullptr;
    mutable QMutex m_guard;
    T m_value;
};
