/*
 * Stores each row's wanted widths keyed by its pointer and publishes the per-column maximum over
 * all rows, emitting widthsChanged only when that maximum differs.
 */
#include "ui/DeviceRowColumns.h"

#include <algorithm>

DeviceRowColumns::DeviceRowColumns(QObject* parent)
    : QObject(parent)
{ }

void DeviceRowColumns::setWanted(const QObject* row, int names, int serials)
{
    const auto found = m_wanted.find(row);
    // Connected only on a row's first want, so each row has a single destroyed connection.
    if (found == m_wanted.end())
        connect(row, &QObject::destroyed, this, [this, row] { forget(row); });
    m_wanted[row] = {{names, serials}};
    update();
}

void DeviceRowColumns::forget(const QObject* row)
{
    m_wanted.erase(row);
    update();
}

void DeviceRowColumns::update()
{
    std::array<int, 2> widest{{0, 0}};
    for (const auto& entry : m_wanted) {
        for (size_t column = 0; column < widest.size(); ++column)
            widest[column] = std::max(widest[column], entry.second[column]);
    }
    if (widest == m_widths)
        return;
    m_widths = widest;
    emit widthsChanged();
}
