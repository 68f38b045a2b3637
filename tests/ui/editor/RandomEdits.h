#pragma once

// Random edits of a flash file through the editor tab's own buttons and dialogs, as a user would
// make them, from a seed: commands of each kind added, edited, removed and moved, ticked into any
// configuration (new ones too); parameters and their values added, edited (their type switched)
// and removed, file values naming images there or still to come; configurations added, removed,
// made default, their start state and groups changed; templates inserted. Inputs are sometimes
// ones a flash file cannot hold (no configuration ticked, empty names and values, identifiers
// taken, a partial GP flag, a configuration left without a value its commands use, a parameter a
// command reads as a file turned to text): the dialog then refuses them, and the next answer
// mends them or cancels. The dialogs are answered as they show, whatever they are, by a timer:
// message boxes get their Ok (questions their Yes) and their texts are kept.

#include "EditorTestKit.h"
#include "ui/editor/CommandEditor.h"
#include "ui/editor/FormWidget.h"
#include "ui/editor/ParameterEditor.h"
#include "ui/editor/WideSpinBox.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace RandomEditsKit {

// Answers every modal widget as it shows: a message box by itself, anything else by the handler
// of the operation under way. A dialog shown again (after a refusal, or after a dialog it opened
// closed) is answered again.
class ReactiveDialogs : public QObject
{
public:
    using Handler = std::function<void(QWidget* modal)>;

    ReactiveDialogs()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    QStringList takeBoxTexts() { return std::exchange(m_boxTexts, {}); }
    // Dialogs left unanswered for ten seconds: closed, and named here.
    QStringList takeStuck() { return std::exchange(m_stuck, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A dialog its owner runs once more is a new dialog to answer.
        if (event->type() == QEvent::Hide && watched == m_last)
            m_last = nullptr;
        return false;
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal == m_last) {
            if (m_answered.elapsed() > 10000) {
                m_stuck << QString::fromLatin1(modal->metaObject()->className());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
            }
            return;
        }
        m_last = modal;
        m_answered.start();
        modal->installEventFilter(this);
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_boxTexts << box->text();
            QAbstractButton* button = box->button(QMessageBox::Yes);
            (button ? button : box->button(QMessageBox::Ok))->click();
            return;
        }
        if (m_handler)
            m_handler(modal);
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    QTimer m_timer;
    QElapsedTimer m_answered;
    QPointer<QWidget> m_last;
    Handler m_handler;
    QStringList m_boxTexts;
    QStringList m_stuck;
};

class RandomEdits
{
public:
    // `folder` holds the images that file values name.
    RandomEdits(FlashEditorWidget& tab, quint32 seed, const QString& folder)
        : m_tab(tab)
        , m_random(seed)
        , m_folder(folder)
    { }

    // One edit, chosen at random; what it was in `done`.
    void step(QString& done)
    {
        using Edit = void (RandomEdits::*)(QString&);
        static const Edit kEdits[] = {
            &RandomEdits::addCommand,          &RandomEdits::addCommand,          &RandomEdits::addCommand,
            &RandomEdits::editCommand,         &RandomEdits::editCommand,         &RandomEdits::removeCommands,
            &RandomEdits::moveCommands,        &RandomEdits::moveCommands,        &RandomEdits::addParameter,
            &RandomEdits::addParameter,        &RandomEdits::editParameter,       &RandomEdits::removeParameters,
            &RandomEdits::addConfiguration,    &RandomEdits::removeConfiguration, &RandomEdits::makeDefault,
            &RandomEdits::chooseConfiguration, &RandomEdits::changeStartState,    &RandomEdits::changeGroups,
            &RandomEdits::addTemplate,         &RandomEdits::addTemplate,         &RandomEdits::tickEveryConfiguration,
            &RandomEdits::switchParameterType,
        };
        (this->*kEdits[m_random.bounded(int(std::size(kEdits)))])(done);
        if (!m_toCome.isEmpty())
            done += QStringLiteral(" [files to come: %1]").arg(std::exchange(m_toCome, {}).join(QStringLiteral(", ")));
        const QStringList boxes = m_dialogs.takeBoxTexts();
        if (!boxes.isEmpty())
            done += QStringLiteral(" [told: %1]").arg(boxes.join(QStringLiteral(" / ")));
    }

    // Dialogs that no answer closed, since the last call.
    QStringList takeStuck() { return m_dialogs.takeStuck(); }

private:
    // Texts a user may type: plain, with markup and "&", with quotes and back-slashes, empty.
    QString text()
    {
        static const QStringList kTexts = {
            QStringLiteral("plain"),           QStringLiteral("Tri & state"), QStringLiteral("Nëw <b>bold</b> & co"),
            QStringLiteral("a \"b\" c"),       QStringLiteral("back\\slash"), QString(),
            QStringLiteral("getvar ${image}"), QStringLiteral("x y z"),
        };
        return kTexts[m_random.bounded(kTexts.size())];
    }
    QString nonEmptyText()
    {
        const QString chosen = text();
        return chosen.isEmpty() ? QStringLiteral("filled") : chosen;
    }
    bool chance(int percent) { return m_random.bounded(100) < percent; }
    QString image() { return m_folder + (chance(50) ? QStringLiteral("/a.img") : QStringLiteral("/b c.img")); }
    // An image there, or now and then one still to come (a draft's).
    QString fileValue()
    {
        if (!chance(15))
            return image();
        m_toCome << m_folder + QStringLiteral("/later %1.img").arg(++m_counter);
        return m_toCome.last();
    }

    template <typename T>
    T* child(const QString& name) const
    {
        return m_tab.findChild<T*>(name);
    }
    QTableView* commands() const { return child<QTableView>(QStringLiteral("tableViewCommands")); }
    QTableView* parameters() const { return child<QTableView>(QStringLiteral("tableViewParameters")); }

    // Up to `most` rows of `table`, at random; none sometimes.
    QList<int> someRows(QTableView* table, int most)
    {
        QList<int> rows;
        const int count = table->model()->rowCount();
        for (int n = int(m_random.bounded(most + 1)); n > 0 && count > 0; --n) {
            const int row = int(m_random.bounded(count));
            if (!rows.contains(row))
                rows << row;
        }
        EditorTestKit::selectRows(m_tab, table->objectName(), rows);
        return rows;
    }

    // One row of `table` whose text in `column` `wanted` takes, at random; when none does, any row
    // (none in an empty table). The row is selected.
    QList<int> oneRowWith(QTableView* table, int column, const std::function<bool(const QString&)>& wanted)
    {
        QList<int> rows;
        const QAbstractItemModel* model = table->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (wanted(model->index(row, column).data().toString()))
                rows << row;
        }
        if (rows.isEmpty())
            return someRows(table, 1);
        rows = {rows[int(m_random.bounded(rows.size()))]};
        EditorTestKit::selectRows(m_tab, table->objectName(), rows);
        return rows;
    }

    // Presses `button` with `handler` answering the dialogs it opens; false when the button is
    // disabled (nothing is done).
    bool press(const QString& button, ReactiveDialogs::Handler handler = {})
    {
        auto* pushButton = child<QPushButton>(button);
        if (!pushButton->isEnabled())
            return false;
        m_dialogs.setHandler(std::move(handler));
        pushButton->click();
        m_dialogs.setHandler({});
        return true;
    }

    static void clickLater(QAbstractButton* button)
    {
        QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    }
    static void pressOk(QWidget* modal) { EditorTestKit::accept()(modal); }

    // Random answers in every field of `form`; hidden fields (the tool) stay.
    void fillForm(FormWidget& form)
    {
        for (QWidget* field : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto* line = qobject_cast<QLineEdit*>(field))
                line->setText(field->objectName() == QLatin1String("gpflag") && chance(70)
                                  ? QStringLiteral("0x80000045")
                                  : text());
            else if (auto* spin = qobject_cast<WideSpinBox*>(field))
                spin->setValue(chance(30) ? QVariant(qulonglong(3000000000ULL) + m_random.bounded(1000))
                                          : QVariant(qlonglong(m_random.bounded(100000)) - 1));
            else if (auto* box = qobject_cast<QCheckBox*>(field))
                box->setChecked(chance(50));
            else if (auto* combo = qobject_cast<QComboBox*>(field))
                combo->setCurrentIndex(int(m_random.bounded(combo->count())));
            else if (auto* chooser = qobject_cast<FileBrowserWidget*>(field))
                chooser->setFile(chance(80) ? image() : QString());
        }
    }

    // The command dialog: a tool (for a new command), its form, the group and the configurations
    // (or every one), at random; shown again after a refusal, it ticks the first configuration,
    // and shown a third time, it cancels.
    ReactiveDialogs::Handler commandDialog(bool chooseTool, bool changeForm, bool tickEvery = false)
    {
        return [this, chooseTool, changeForm, tickEvery, shown = 0](QWidget* modal) mutable {
            auto* editor = modal->findChild<CommandEditor*>();
            const QList<QCheckBox*> boxes =
                modal->findChild<QGroupBox*>(QStringLiteral("m_pkConfigsGroup"))->findChildren<QCheckBox*>();
            if (shown++ == 0) {
                if (chooseTool) {
                    auto* tools = modal->findChild<QComboBox*>(QStringLiteral("m_pkCommandType"));
                    tools->setCurrentIndex(int(m_random.bounded(tools->count())));
                }
                if (changeForm)
                    fillForm(*editor->findChild<FormWidget*>());
                auto* groups = modal->findChild<QComboBox*>(QStringLiteral("m_pkCommandGroup"));
                groups->setCurrentIndex(int(m_random.bounded(groups->count())));
                for (QCheckBox* box : boxes)
                    box->setChecked(tickEvery || chance(50));
            } else if (shown == 2 && !boxes.isEmpty()) {
                boxes.first()->setChecked(true);
            } else {
                ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
                return;
            }
            pressOk(modal);
        };
    }

    void addCommand(QString& done)
    {
        const QList<int> rows = someRows(commands(), 2);
        done = QStringLiteral("add a command below rows %1").arg(list(rows));
        press(QStringLiteral("pushButtonAddCommand"), commandDialog(true, true));
    }
    void editCommand(QString& done)
    {
        const QList<int> rows = someRows(commands(), 1);
        done = QStringLiteral("edit command %1").arg(list(rows));
        press(QStringLiteral("pushButtonEditCommand"), commandDialog(false, chance(70)));
    }
    // Configurations added since the file was loaded choose no value yet: into a command that
    // refers to parameters (mostly), every configuration is ticked.
    void tickEveryConfiguration(QString& done)
    {
        const QList<int> rows = chance(70)
            ? oneRowWith(commands(), 2, [](const QString& text) { return text.contains("${"); })
            : someRows(commands(), 1);
        done = QStringLiteral("tick every configuration into command %1").arg(list(rows));
        press(QStringLiteral("pushButtonEditCommand"), commandDialog(false, false, true));
    }
    void removeCommands(QString& done)
    {
        done = QStringLiteral("remove commands %1").arg(list(someRows(commands(), 3)));
        press(QStringLiteral("pushButtonRemoveCommand"));
    }
    void moveCommands(QString& done)
    {
        const bool up = chance(50);
        done = QStringLiteral("move commands %1 %2").arg(list(someRows(commands(), 4)), up ? "up" : "down");
        press(up ? QStringLiteral("pushButtonCommandUp") : QStringLiteral("pushButtonCommandDown"));
    }

    // A value dialog of the parameter dialog: random at first (maybe empty, maybe an identifier
    // taken); shown again, a fresh identifier and a value that can be kept.
    void answerValueDialog(QWidget* modal)
    {
        const int attempt = modal->property("attempt").toInt();
        modal->setProperty("attempt", attempt + 1);
        auto* id = modal->findChild<QLineEdit*>(QStringLiteral("id"));
        auto* description = modal->findChild<QLineEdit*>(QStringLiteral("desc"));
        const bool valid = attempt > 0 || chance(70);
        if (id->isEnabled())
            id->setText(valid ? QStringLiteral("v%1").arg(++m_counter)
                              : (chance(50) ? QStringLiteral("v1") : QString()));
        description->setText(valid ? nonEmptyText() : text());
        const QString value = valid || chance(50) ? fileValue() : QString();
        if (auto* chooser = modal->findChild<FileBrowserWidget*>(QStringLiteral("value")))
            chooser->setFile(value);
        else
            modal->findChild<QLineEdit*>(QStringLiteral("value"))->setText(value);
        for (QCheckBox* box : modal->findChildren<QCheckBox*>())
            box->setChecked(chance(40));
        pressOk(modal);
    }

    // The parameter dialog: its identifier, name and type, values added, edited or removed,
    // then Ok; shown again after a refusal, it mends what was refused, and gives up after three.
    ReactiveDialogs::Handler parameterDialog(bool isNew)
    {
        return [this, isNew, started = false, valuesWanted = 0, oks = 0, refused = false](QWidget* modal) mutable {
            if (modal->findChild<QLineEdit*>(QStringLiteral("desc"))) {
                answerValueDialog(modal);
                return;
            }
            auto* editor = modal->findChild<ParameterEditor*>();
            auto* id = editor->findChild<QLineEdit*>(QStringLiteral("m_pkId"));
            auto* name = editor->findChild<QLineEdit*>(QStringLiteral("m_pkName"));
            auto* values = editor->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
            auto* add = editor->findChild<QToolButton*>(QStringLiteral("m_pkAddButton"));
            if (!started) {
                started = true;
                if (isNew || chance(20))
                    id->setText(chance(80) ? QStringLiteral("p%1").arg(++m_counter)
                                           : (chance(50) ? QString() : QStringLiteral("image")));
                if (isNew || chance(30))
                    name->setText(text());
                const QStringList radios = {"m_pkFileRadio", "m_pkTempFileRadio", "m_pkTextRadio"};
                if (isNew || chance(20))
                    editor->findChild<QRadioButton*>(radios[m_random.bounded(radios.size())])->click();
                valuesWanted = values->model()->rowCount() + int(m_random.bounded(3));
                if (!isNew && values->model()->rowCount() > 0 && chance(40)) {
                    values->selectRow(int(m_random.bounded(values->model()->rowCount())));
                    if (chance(50)) {
                        clickLater(editor->findChild<QToolButton*>(QStringLiteral("m_pkEditButton"))); // a dialog
                        return;
                    }
                    editor->findChild<QToolButton*>(QStringLiteral("m_pkRemoveButton"))->click(); // none
                }
            } else if (std::exchange(refused, false)) {
                // Back after Ok: something was refused.
                if (oks > 3) {
                    ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
                    return;
                }
                id->setText(QStringLiteral("p%1").arg(++m_counter));
                if (name->text().isEmpty())
                    name->setText(QStringLiteral("Name"));
                if (!add->isEnabled())
                    editor->findChild<QRadioButton*>(QStringLiteral("m_pkTextRadio"))->click();
                valuesWanted = std::max(valuesWanted, values->model()->rowCount() + 1);
            }
            if (values->model()->rowCount() < valuesWanted && add->isEnabled()) {
                clickLater(add);
                return;
            }
            ++oks;
            refused = true; // unless the dialog closes
            pressOk(modal);
        };
    }

    void addParameter(QString& done)
    {
        done = QStringLiteral("add a parameter");
        press(QStringLiteral("pushButtonAddParameter"), parameterDialog(true));
    }
    void editParameter(QString& done)
    {
        done = QStringLiteral("edit parameter %1").arg(list(someRows(parameters(), 1)));
        press(QStringLiteral("pushButtonEditParameter"), parameterDialog(false));
    }
    // Another type for one parameter (mostly one a command reads as a file), nothing else; refused,
    // the type it had, then Cancel.
    void switchParameterType(QString& done)
    {
        const bool readAsFile = chance(60);
        const QList<int> rows = oneRowWith(parameters(), 0, [readAsFile](const QString& id) {
            return !readAsFile || id == QLatin1String("image") || id == QLatin1String("scratch");
        });
        if (rows.isEmpty())
            return;
        const QStringList radios = {"m_pkFileRadio", "m_pkTempFileRadio", "m_pkTextRadio"};
        const QString chosen = radios[m_random.bounded(radios.size())];
        done = QStringLiteral("parameter %1 switched to %2").arg(list(rows), chosen);
        press(QStringLiteral("pushButtonEditParameter"),
              [radios, chosen, shown = 0, had = QString()](QWidget* modal) mutable {
                  if (shown++ == 0) {
                      for (const QString& radio : radios) {
                          if (modal->findChild<QRadioButton*>(radio)->isChecked())
                              had = radio;
                      }
                      modal->findChild<QRadioButton*>(chosen)->click();
                  } else if (shown == 2) {
                      modal->findChild<QRadioButton*>(had)->click();
                  } else {
                      ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
                      return;
                  }
                  pressOk(modal);
              });
    }
    void removeParameters(QString& done)
    {
        done = QStringLiteral("remove parameters %1").arg(list(someRows(parameters(), 2)));
        press(QStringLiteral("pushButtonRemoveParameter"));
    }

    void addConfiguration(QString& done)
    {
        done = QStringLiteral("add a configuration");
        press(QStringLiteral("pushButtonAddConfiguration"), [this, shown = 0](QWidget* modal) mutable {
            auto* form = modal->findChild<FormWidget*>();
            if (shown++ == 0) {
                fillForm(*form);
                form->findChild<QLineEdit*>(QStringLiteral("id"))
                    ->setText(chance(80) ? QStringLiteral("c%1 %2").arg(++m_counter).arg(text()) : QStringLiteral("a"));
            } else {
                form->findChild<QLineEdit*>(QStringLiteral("id"))->setText(QStringLiteral("c%1").arg(++m_counter));
                form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(nonEmptyText());
            }
            pressOk(modal);
        });
    }
    // Chooses a configuration in the selector, as the user does.
    QString chooseAnyConfiguration()
    {
        auto* selector = child<QComboBox>(QStringLiteral("comboBoxConfiguration"));
        if (selector->count() == 0)
            return QString();
        const int row = int(m_random.bounded(selector->count()));
        selector->setCurrentIndex(row);
        emit selector->activated(row);
        return selector->itemData(row, Qt::UserRole).toString();
    }
    void removeConfiguration(QString& done)
    {
        done = QStringLiteral("remove configuration %1").arg(chooseAnyConfiguration());
        press(QStringLiteral("pushButtonRemoveConfiguration"));
    }
    void makeDefault(QString& done)
    {
        done = QStringLiteral("make configuration %1 the default").arg(chooseAnyConfiguration());
        press(QStringLiteral("pushButtonDefaultConfiguration"));
    }
    void chooseConfiguration(QString& done)
    {
        done = QStringLiteral("choose configuration %1").arg(chooseAnyConfiguration());
    }
    void changeStartState(QString& done)
    {
        auto* states = child<QComboBox>(QStringLiteral("comboBoxStartState"));
        if (!states->isEnabled())
            return;
        states->setCurrentIndex(int(m_random.bounded(states->count())));
        done = QStringLiteral("start state %1").arg(states->currentText());
    }
    void changeGroups(QString& done)
    {
        done = QStringLiteral("groups");
        press(QStringLiteral("pushButtonFlashGroups"), [this](QWidget* modal) {
            for (QCheckBox* box : modal->findChildren<QCheckBox*>())
                box->setChecked(chance(50));
            pressOk(modal);
        });
    }

    // The inputs dialog of a template: at random, some inputs left empty (required ones too) and
    // a partial GP flag; shown again after a refusal, every input answered.
    void addTemplate(QString& done)
    {
        auto* templates = child<QComboBox>(QStringLiteral("comboBoxTemplates"));
        if (templates->count() == 0)
            return;
        templates->setCurrentIndex(int(m_random.bounded(templates->count())));
        done = QStringLiteral("template \"%1\" below rows %2")
                   .arg(templates->currentText(), list(someRows(commands(), 2)));
        press(QStringLiteral("pushButtonAddTemplateCommand"), [this, shown = 0](QWidget* modal) mutable {
            auto* form = modal->findChild<FormWidget*>();
            const bool complete = shown++ > 0;
            for (QWidget* field : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (auto* chooser = qobject_cast<FileBrowserWidget*>(field))
                    chooser->setFile(complete || chance(70) ? image() : QString());
                else if (auto* line = qobject_cast<QLineEdit*>(field))
                    line->setText(!line->inputMask().isEmpty() ? (complete || chance(70) ? "0x80000007" : "0x12")
                                                               : (complete ? nonEmptyText() : text()));
            }
            pressOk(modal);
        });
    }

    static QString list(const QList<int>& rows)
    {
        QStringList texts;
        for (int row : rows)
            texts << QString::number(row);
        return QStringLiteral("[%1]").arg(texts.join(QLatin1Char(',')));
    }

    FlashEditorWidget& m_tab;
    QRandomGenerator m_random;
    QString m_folder;
    ReactiveDialogs m_dialogs;
    int m_counter = 0;
    QStringList m_toCome; // file values named since the last step that name no file yet
};

} // namespace RandomEditsKit
