#pragma once

// The widths that the device rows of one window give their value columns (the product and state
// column, the serials column): each as wide as the widest value a shown row holds there. Rows lay
// out alike when their columns prefer the same widths, so they keep one grid, and a value is drawn
// elided only when the rows have no room to spare for it. The window owns one and hands it to its
// rows; GUI thread.

#include <QObject>

#include <array>
#include <map>

class DeviceRowColumns : public QObject
{
    Q_OBJECT

public:
    enum Column {
        Names = 0,
        Serials = 1
    };

    explicit DeviceRowColumns(QObject* parent = nullptr);

    // What `row` shows needs these widths, in pixels; a row that shows nothing wants 0. A row is
    // forgotten when it is destroyed.
    void setWanted(const QObject* row, int names, int serials);
    int width(Column column) const { return m_widths[column]; }

signals:
    // The widest wants changed: every row gives its columns the new widths.
    void widthsChanged();

private:
    void forget(const QObject* row);
    void update();

    std::map<const QObject*, std::array<int, 2>> m_wanted;
    std::array<int, 2> m_widths{{0, 0}};
};
