/*
 * Implements the temporary-file option: the stored text is the name pattern, which getValue() and
 * toJson give back unchanged. getValue(runner) asks the run for a
 * FlashParameterValueTemporaryFileStorage built from that pattern and returns its path.
 */
#include "model/FlashParameterValueTemporaryFile.h"

#include "engine/FlashRunner.h"
#include "model/FlashParameterValueTemporaryFileStorage.h"
#include "platform/json/JsonObject.h"

FlashParameterValueTemporaryFile::FlashParameterValueTemporaryFile(const QString& valueId, QString value,
                                                                   const QString& description)
    : FlashParameterValue(valueId, description)
    , m_value(std::move(value))
{ }

QString FlashParameterValueTemporaryFile::getValue() const
{
    return m_value;
}

QString FlashParameterValueTemporaryFile::getValue(FlashRunner& runner)
{
    // The storage stays registered even when the file could not be created: one try per run.
    const auto* storage = runner.getStorage<FlashParameterValueTemporaryFileStorage, QString>(this, m_value);
    // A null storage and a file that could not be created both give an empty string, which signals
    // that no file exists for this run.
    return storage ? storage->getPath() : QString();
}

FlashParameter::Type FlashParameterValueTemporaryFile::getParameterType() const
{
    return FlashParameter::TemporaryFile;
}

QSharedPointer<FlashParameterValue> FlashParameterValueTemporaryFile::clone() const
{
    return QSharedPointer<FlashParameterValue>(new FlashParameterValueTemporaryFile(*this));
}

JsonObject FlashParameterValueTemporaryFile::toJson(const QString&) const
{
    return textJson(m_value);
}
