// Cost of moving many selected commands in the flash editor tab.
//
//   editorbench [--commands 10000] [--repeat 3]
//
// A generated flash file of M fastboot commands loaded into the editor tab (shown offscreen, as
// the window shows it); then, best of R runs each, one "Up" and one "Down" of: every other row
// selected, and a block of half the rows. Exits 2 when the set-up or the load fails.

#include "GeneratedFlashFile.h"
#include "core/MetaTypes.h"
#include "model/ModelMetaTypes.h"
#include "tools/BuiltInKinds.h"
#include "ui/editor/FlashEditorWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

void select(QTableView& table, const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(table.model()->index(row, 0), table.model()->index(row, table.model()->columnCount() - 1));
    table.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The shortest of `repeat` presses of `button` with `rows` selected anew each time, in ms.
double bestPress(FlashEditorWidget& tab, const QString& button, const QList<int>& rows, int repeat)
{
    auto* table = tab.findChild<QTableView*>(QStringLiteral("tableViewCommands"));
    qint64 best = -1;
    for (int i = 0; i < repeat; ++i) {
        select(*table, rows);
        QElapsedTimer clock;
        clock.start();
        tab.findChild<QPushButton*>(button)->click();
        QApplication::processEvents(); // the view's repaint is part of what the user waits for
        const qint64 elapsed = clock.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
    }
    return double(best) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const GeneratedFileRun run = parseGeneratedFileRun(
        application, "Moving many selected commands in the flash editor tab.", "Runs of each move.", "3");

    registerMetaTypes();
    registerModelMetaTypes();
    BuiltInKinds::registerAll();

    const int commands = run.commands;
    const int repeat = run.repeat;
    QTemporaryDir work;
    const QString path = work.filePath("flash.json");
    if (!work.isValid() || !writeWholeFile(path, generatedFlashFile(commands))
        || !writeWholeFile(work.filePath("image.bin"), "x"))
        return 2;
    FlashEditorWidget tab;
    tab.resize(1000, 800);
    tab.show();
    QElapsedTimer loading;
    loading.start();
    // The tab loads off the GUI thread: the time is the load's to its end.
    bool shown = false;
    QEventLoop loaded;
    QObject::connect(&tab, &FlashEditorWidget::fileLoaded, &loaded, [&shown, &loaded](bool ok) {
        shown = ok;
        loaded.quit();
    });
    if (!tab.loadFile(path, true))
        return 2;
    loaded.exec();
    if (!shown)
        return 2;
    QApplication::processEvents();
    const double loadMs = double(loading.nsecsElapsed()) / 1e6;

    QList<int> everyOther;
    QList<int> block;
    for (int row = 1; row < commands; row += 2)
        everyOther << row;
    for (int row = commands / 4; row < commands / 4 + commands / 2; ++row)
        block << row;
    QTextStream out(stdout);
    out << QStringLiteral("editor tab on a flash file of %1 commands (loaded in %2 ms), best of %3:\n")
               .arg(commands)
               .arg(loadMs, 0, 'f', 1)
               .arg(repeat);
    const struct
    {
        const char* what;
        const QList<int>& rows;
    } selections[] = {{"every other row", everyOther}, {"a block of half the rows", block}};
    const struct
    {
        const char* what;
        const char* button;
    } moves[] = {{"up  ", "pushButtonCommandUp"}, {"down", "pushButtonCommandDown"}};
    for (const auto& selection : selections) {
        for (const auto& move : moves) {
            out << QStringLiteral("  %1 (%2 rows), %3 %4 ms\n")
                       .arg(QLatin1String(selection.what))
                       .arg(selection.rows.size())
                       .arg(QLatin1String(move.what))
                       .arg(bestPress(tab, QLatin1String(move.button), selection.rows, repeat), 9, 'f', 1);
            out.flush();
        }
    }
    return 0;
}
