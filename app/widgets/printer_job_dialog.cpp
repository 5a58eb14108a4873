/*
 * Asks the user how to handle an incoming print job and passes the answer to the session. A
 * request becomes a dialog that loads the remembered choice and the printer names into one state
 * object, which the list, the radio buttons and the check boxes then read and change. The options
 * have to be loaded before the widgets are made, because the list takes its height from them. OK
 * checks the request, sends the answer and stores the choice when asked to; Cancel sends no
 * answer. Option writes and the answer run detached, so no handler here waits for them.
 */
#include "widgets/printer_job_dialog.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/option_write.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "context/platform_ffi.h"
#include "models/session_tasks.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <functional>
#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;

namespace printer_job_detail {

// Painting, the mapping of clicks to rows and the list's height all use this value, so they stay
// in step when it changes.
constexpr int kRowHeight = 30;
const QColor kSelectedBlue(44, 140, 255);

// The user's choices, remembered after the dialog has gone: one refused is said.
void setLocalOption(AppContext& app, const char* key, const QString& value) {
  // Nothing waits for the write: two calls in a row start the second without knowing how the first
  // ended.
  startDetached(writeOrShowStored(app, app.platformFFI().ffiBind().mainSetLocalOption(QString::fromLatin1(key), value)),
                lcSession(), "mainSetLocalOption");
}

// Held through a shared pointer, because the list and the handler of a refused write keep their
// own reference and may need it apart from the dialog object.
struct PrinterDialogState {
  PrinterOptions options;
  bool saveSettings = false;
  bool dontShowAgain = false;
  QString selectedPrinter;
  QString choice; // "" or "selected"
};

// The printers, one row each; a click picks a printer while the choice is "selected".
class PrinterList : public QWidget {
public:
  // The height is fixed here from the names already in the state; names added later would not
  // resize the list.
  PrinterList(AppContext& app, std::shared_ptr<PrinterDialogState> state, QWidget* parent = nullptr)
      : QWidget(parent), m_app(app), m_state(std::move(state)) {
    setObjectName(QStringLiteral("printerList"));
    setFixedSize(500, printerListHeight(int(m_state->options.printerNames.size())));
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    const auto& names = m_state->options.printerNames;
    const QColor card = MyTheme::of(m_app).cardColor;
    for (int i = 0; i < int(names.size()); ++i) {
      const QRectF row(0, i * kRowHeight, width(), kRowHeight);
      QColor fill = card;
      // Rows are matched by name, so two printers of the same name are highlighted together. While
      // the default printer is chosen the highlight is half transparent: the pick is kept but not
      // in use.
      if (names[i] == m_state->selectedPrinter) {
        fill = kSelectedBlue;
        if (m_state->choice != QLatin1String("selected")) fill.setAlphaF(0.5);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(row, 5, 5);
      p.setPen(palette().color(QPalette::Text));
      p.drawText(row.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, names[i]);
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Whole division gives the row: a y of 65 is row 2. The upper check matters because a list of
    // one or two printers still has the height of three rows, and a click in the empty part has no
    // name to pick.
    const int i = int(e->position().y()) / kRowHeight;
    const auto& names = m_state->options.printerNames;
    if (m_state->choice != QLatin1String("selected") || i < 0 || i >= int(names.size())) return;
    m_state->selectedPrinter = names[i];
    update();
  }

private:
  AppContext& m_app;
  std::shared_ptr<PrinterDialogState> m_state;
};

// A label that does what a click on its control does.
QLabel* clickableText(const QString& text, std::function<void()> onClick, QWidget* parent) {
  // Overrides a virtual method and adds no signals or slots, so it needs no Q_OBJECT, which a
  // local class could not have.
  struct Label : QLabel {
    std::function<void()> onClick;
    using QLabel::QLabel;
    void mouseReleaseEvent(QMouseEvent*) override {
      if (onClick) onClick();
    }
  };
  auto* label = new Label(text, parent);
  label->onClick = std::move(onClick);
  label->setWordWrap(true);
  return label;
}

} // namespace printer_job_detail

using namespace printer_job_detail;

// Keeps room for at least three rows and at most eight: 1 printer gives 90 pixels, 5 give 150 and
// 12 give 240.
int printerListHeight(int printerCount) { return kRowHeight * std::clamp(printerCount, 3, 8); }

// Besides reading, this may write. An unknown stored action counts as none.
PrinterOptions PrinterOptions::load(AppContext& app) {
  TavrisolImpl& core = app.platformFFI().ffiBind();
  PrinterOptions o;
  o.action = core.mainGetLocalOption(QStringLiteral("printer-incomming-job-action"));
  if (o.action != QLatin1String("dismiss") && o.action != QLatin1String("selected")) o.action.clear();
  o.printerNames = getPrinterNames(app);
  o.printerName = core.mainGetLocalOption(QStringLiteral("printer-selected-name"));
  // A remembered printer that is no longer there cancels "selected". With "B" stored and the
  // printers "A" and "C", the name becomes "A" and the action empty, both in storage and in the
  // result. The result is set by hand because the writes may not have finished yet. An empty
  // printer list leaves an empty name.
  if (!o.printerNames.contains(o.printerName) && o.action == QLatin1String("selected")) {
    setLocalOption(app, "printer-incomming-job-action", QString());
    o.printerName = o.printerNames.isEmpty() ? QString() : o.printerNames.first();
    setLocalOption(app, "printer-selected-name", o.printerName);
    o.action.clear();
  }
  return o;
}

namespace printer_job_detail {

// The question about an incoming print job: the default or the selected printer, whether to keep
// the choice and whether to ask again.
class PrinterJobDialog : public DialogBody<bool> {
public:
  PrinterJobDialog(AppContext& app, Json id, Json path, QUuid sessionId)
      : m_app(app), m_id(std::move(id)), m_path(std::move(path)), m_sessionId(sessionId) {}

  QWidget* build(QWidget*) override {
    m_state->options = PrinterOptions::load(m_app);
    m_state->saveSettings = mainGetLocalBoolOptionSync(m_app, QStringLiteral("allow-printer-dialog-save"));
    m_state->selectedPrinter = m_state->options.printerName;
    // A stored "dismiss" is not one of the two choices offered, so it shows as the default
    // printer.
    m_state->choice = m_state->options.action == QLatin1String("selected") ? m_state->options.action : QString();

    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    auto* tip = new QLabel(translate(m_app, QStringLiteral("print-incoming-job-confirm-tip")), m_content);
    tip->setWordWrap(true);
    m_column->addWidget(tip);
    addChoices();
    addChecks();

    // The buttons and the dialog's own submit and cancel share these handlers, so both ways do the
    // same checks and writes.
    auto submit = [this] { this->submit(); };
    auto cancel = [this] { this->cancel(); };
    QLabel* title = dialog_parts::plainTitle(m_app, QStringLiteral("Incoming Print Job"));
    auto* ok = dialogButton(m_app, QStringLiteral("OK"), submit);
    ok->setObjectName(QStringLiteral("printerOk"));
    auto* cancelButton = dialogButton(m_app, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("printerCancel"));
    return new CustomAlertDialog(m_app, {.title = title,
                                         .content = m_content,
                                         .actions = QList<QWidget*>{cancelButton, ok},
                                         .contentMaxWidth = 500,
                                         .onSubmit = submit,
                                         .onCancel = cancel});
  }

private:
  void row(QWidget* control, QLabel* text) {
    auto* line = new QHBoxLayout;
    line->addWidget(control);
    line->addWidget(text, 1);
    m_column->addLayout(line);
  }

  void addChoices() {
    m_list = new PrinterList(m_app, m_state);
    m_useDefault = new QRadioButton(m_content);
    m_useDefault->setObjectName(QStringLiteral("printerDefaultChoice"));
    m_useSelected = new QRadioButton(m_content);
    m_useSelected->setObjectName(QStringLiteral("printerSelectedChoice"));
    // clicked is not emitted by setChecked, so choose() can set the buttons without being called
    // again.
    QObject::connect(m_useDefault, &QRadioButton::clicked, m_content, [this] { choose(QString()); });
    QObject::connect(m_useSelected, &QRadioButton::clicked, m_content, [this] { choose(QStringLiteral("selected")); });
    row(m_useDefault, clickableText(translate(m_app, QStringLiteral("use-the-default-printer-tip")),
                                    [this] { choose(QString()); }, m_content));
    row(m_useSelected, clickableText(translate(m_app, QStringLiteral("use-the-selected-printer-tip")),
                                     [this] { choose(QStringLiteral("selected")); }, m_content));
    m_column->addWidget(m_list);
    // Comes last, when both buttons and the list exist, to show the loaded choice.
    choose(m_state->choice);
  }

  void addChecks() {
    auto* save = new QCheckBox(m_content);
    save->setObjectName(QStringLiteral("printerSaveSettings"));
    // Set before the connection below, so that showing the stored value does not write it again.
    save->setChecked(m_state->saveSettings);
    // Written as soon as the box changes, not on OK, so Cancel does not take it back. A click on
    // the text ends up here too, through toggle().
    QObject::connect(save, &QCheckBox::toggled, m_content, [this, save](bool on) {
      m_state->saveSettings = on;
      const QString key = QStringLiteral("allow-printer-dialog-save");
      // The refusal handler captures the app and the shared state instead of the dialog object,
      // since the write may end after the dialog has closed.
      startDetached(writeOrShowStored(m_app, mainSetLocalBoolOption(m_app, key, on), save,
                                      [app = &m_app, state = m_state, save, key] {
                                        // Refused: the box and the choice go back to what is stored.
                                        state->saveSettings = mainGetLocalBoolOptionSync(*app, key);
                                        // Without this, setChecked would emit toggled and start
                                        // another write from within the handling of the refused
                                        // one.
                                        const QSignalBlocker quiet(save);
                                        save->setChecked(state->saveSettings);
                                      }),
                    lcSession(), "allow-printer-dialog-save");
    });
    row(save, clickableText(translate(m_app, QStringLiteral("save-settings-tip")), [save] { save->toggle(); }, m_content));
    auto* dontShow = new QCheckBox(m_content);
    dontShow->setObjectName(QStringLiteral("printerDontShowAgain"));
    // Kept in the state alone until OK or Cancel, which each store something different for it.
    QObject::connect(dontShow, &QCheckBox::toggled, m_content, [this](bool on) { m_state->dontShowAgain = on; });
    row(dontShow,
        clickableText(translate(m_app, QStringLiteral("dont-show-again-tip")), [dontShow] { dontShow->toggle(); }, m_content));
  }

  // The one place where the choice changes, so buttons, list and state agree. Both buttons share a
  // parent and exclude each other: unchecking the checked one is ignored by Qt, and checking the
  // other then clears it, so the order of the two calls does not matter.
  void choose(const QString& value) {
    m_state->choice = value;
    if (m_useDefault) m_useDefault->setChecked(value.isEmpty());
    if (m_useSelected) m_useSelected->setChecked(!value.isEmpty());
    if (m_list) m_list->update();
  }

  void submit() {
    // A malformed request sends and stores nothing and leaves the dialog up, instead of
    // failing in the middle of the button's handler.
    if (!m_id.is_number_integer() || !m_path.is_string()) {
      qCWarning(lcSession) << "printer request without an integer id and a text path; nothing sent";
      return;
    }
    // Read as 64 bits and checked before narrowing: an id of 3000000000 is above the 32-bit
    // maximum of 2147483647 and is refused, where the cast alone would turn it into another job's
    // number.
    const int64_t jobId = m_id.get<int64_t>();
    if (jobId < std::numeric_limits<int32_t>::min() || jobId > std::numeric_limits<int32_t>::max()) {
      qCWarning(lcSession) << "printer request id out of range; nothing sent";
      return;
    }
    // An empty name stands for the default printer, whatever row is still marked in the list.
    const QString printer = m_state->choice.isEmpty() ? QString() : m_state->selectedPrinter;
    startDetached(m_app.platformFFI().ffiBind().sessionPrinterResponse(m_sessionId, int32_t(jobId),
                                                                       QString::fromStdString(m_path.get<std::string>()),
                                                                       printer),
                  lcSession(), "sessionPrinterResponse");
    // Either box is enough to keep the choice. Keeping the default stores an empty name and an
    // empty action, which replaces a printer remembered earlier.
    if (m_state->saveSettings || m_state->dontShowAgain) {
      setLocalOption(m_app, "printer-selected-name", printer);
      setLocalOption(m_app, "printer-incomming-job-action", m_state->choice);
    }
    if (m_state->dontShowAgain)
      startDetached(writeOrShowStored(m_app, mainSetLocalBoolOption(m_app, QStringLiteral("allow-printer-auto-print"), true)),
                    lcSession(), "allow-printer-auto-print");
    close(true);
  }

  // With the box for not asking again ticked, "dismiss" becomes the stored action; the remembered
  // printer name is left alone. The dialog closes without a value, where OK gives true.
  void cancel() {
    if (m_state->dontShowAgain) setLocalOption(m_app, "printer-incomming-job-action", QStringLiteral("dismiss"));
    close(std::nullopt);
  }

  AppContext& m_app;
  const Json m_id;
  const Json m_path;
  const QUuid m_sessionId;
  const std::shared_ptr<PrinterDialogState> m_state = std::make_shared<PrinterDialogState>();
  QWidget* m_content = nullptr; // while building
  QVBoxLayout* m_column = nullptr;
  // These become null when Qt deletes the widgets, which is why choose() tests each one.
  QPointer<PrinterList> m_list;
  QPointer<QRadioButton> m_useDefault, m_useSelected;
};

} // namespace printer_job_detail

// The event has to be a JSON object, as value() throws on other types. A missing id or path
// becomes null here, so the dialog still appears and submit() refuses it. The dialog's result is
// not used: submit() and cancel() have done the work by then.
void handlePrinterRequest(FFI& ffi, const Json& evt, QUuid sessionId) {
  auto dialog = std::make_shared<PrinterJobDialog>(ffi.app(), evt.value("id", Json()), evt.value("path", Json()), sessionId);
  startDetached(ffi.dialogManager().show<bool>(dialogBuilder(std::move(dialog))), lcSession(), "showing the print job");
}
