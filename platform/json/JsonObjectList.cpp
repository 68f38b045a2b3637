/*
 * Wraps a QList of JsonObject with lookup of the first object whose member under a key equals a
 * value, and conversion to and from a QVariant list of maps.
 */
#include "platform/json/JsonObjectList.h"

#include <algorithm>

JsonObjectList::JsonObjectList(std::initializer_list<JsonObject> objects)
    : QList<JsonObject>(objects)
{ }

JsonObjectList::iterator JsonObjectList::findFromField(const QString& key, const QVariant& value)
{
    // The position is taken before begin(), which may detach the shared list.
    const int index = int(qAsConst(*this).findFromField(key, value) - constBegin());
    // A miss gives index size(), so the result is end().
    return begin() + index;
}

JsonObjectList::const_iterator JsonObjectList::findFromField(const QString& key, const QVariant& value) const
{
    return std::find_if(constBegin(), constEnd(), [&](const JsonObject& object) {
        QVariant member;
        // Objects without the key, or whose getValue reports anything but Found, never match.
        return object.getValue(key, member) == JsonObject::Found && member == value;
    });
}

QVariantList JsonObjectList::toQVariantList() const
{
    QVariantList elements;
    elements.reserve(size());
    for (const JsonObject& object : *this)
        elements.append(object.toQVariantMap());
    return elements;
}

JsonObjectList JsonObjectList::fromQVariant(const QVariant& value)
{
    JsonObjectList objects;
    const QVariantList elements = value.toList();
    for (const QVariant& element : elements) {
        JsonObject object;
        // Elements that setContent refuses are dropped, so the result can be shorter than the
        // input list.
        if (object.setContent(element))
            objects.append(object);
    }
    return objects;
}
