/*
 * Asks the user what to do with an incoming print job and sends the chosen printer back to the
 * session. The request handler builds the dialog around one shared state object, which the printer
 * list, the radio buttons, the check boxes and the two closing actions all read or change. Stored
 * options seed that state when the dialog is built. OK answers the session and may store the
 * choice; Cancel sends the session nothing, but can store that later jobs be dismissed.
 */
#include "common/widgets/printer_job_dialog.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/dialog_parts.h"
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
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <functional>
#include <limits>
#include <optional>

using Json = nlohmann::ordered_json;

namespace printer_job_detail {

// Painting, hit testing and the list's height all use this value, so rows and clicks stay aligned
// when it changes.
constexpr int kRowHeight = 30;
const QColor kSelectedBlue(44, 140, 255);

void setLocalOption(AppContext& app, const char* key, const QString& value) {
  // The write is started and not waited for, so callers must not count on reading the new value
  // back straight afterwards.
  startDetached(app.platformFFI().ffiBind().mainSetLocalOption(QString::fromLatin1(key), value), lcSession(),
                "mainSetLocalOption");
}

struct PrinterDialogState {
  PrinterOptions options;
  bool saveSettings = false;
  bool dontShowAgain = false;
  // Kept when the choice goes back to the default printer, so that returning to "selected" brings
  // the same row back.
  QString selectedPrinter;
  QString choice; // "" or "selected"
};

// The printers, one row each; a click picks a printer while the choice is "selected".
class PrinterList : public QWidget {
public:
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
      if (names[i] == m_state->selectedPrinter) {
        fill = kSelectedBlue;
        // Half-transparent blue marks the remembered printer while the default one is in force.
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
    const int i = int(e->position().y()) / kRowHeight;
    const auto& names = m_state->options.printerNames;
    // The list is at least three rows high, so a click can land below the last name: with one
    // printer, y = 45 gives row 1, which is out of range.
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
  // Radio buttons and check boxes do not wrap their own text, so the long texts sit in this label
  // beside them. It takes a callback instead of declaring a signal, which a local class could not
  // do with Q_OBJECT.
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

// One printer gives 90, five give 150 and twelve give 240.
int printerListHeight(int printerCount) { return kRowHeight * std::clamp(printerCount, 3, 8); }

PrinterOptions PrinterOptions::load(AppContext& app) {
  TavrisolImpl& core = app.platformFFI().ffiBind();
  PrinterOptions o;
  o.action = core.mainGetLocalOption(QStringLiteral("printer-incomming-job-action"));
  // A stored value other than these two counts as no action, so the rest of the code meets just
  // three cases: empty, "dismiss" and "selected".
  if (o.action != QLatin1String("dismiss") && o.action != QLatin1String("selected")) o.action.clear();
  o.printerNames = getPrinterNames(app);
  o.printerName = core.mainGetLocalOption(QStringLiteral("printer-selected-name"));
  // The stored printer may no longer be in the list. With "selected" stored, loading then also
  // writes: the action is cleared and the name becomes the first printer, or empty if there are
  // none. Under the other actions the stored name is left as it is.
  if (!o.printerNames.contains(o.printerName) && o.action == QLatin1String("selected")) {
    setLocalOption(app, "printer-incomming-job-action", QString());
    o.printerName = o.printerNames.isEmpty() ? QString() : o.printerNames.first();
    setLocalOption(app, "printer-selected-name", o.printerName);
    // Set by hand to match the write above, which may not have finished yet.
    o.action.clear();
  }
  return o;
}

void handlePrinterRequest(FFI& ffi, const Json& evt, QUuid sessionId) {
  AppContext& app = ffi.app();
  // Both values are copied out because the builder may run after `evt` is gone. A missing key
  // becomes null, which submit turns away; `evt` itself must be a JSON object, since value()
  // throws on other types.
  const Json id = evt.value("id", Json());
  const Json path = evt.value("path", Json());
  DialogBuilder<bool> builder = [&app, id, path, sessionId](DialogSetState, DialogClose<bool> close,
                                                            QWidget*) -> QWidget* {
    auto state = std::make_shared<PrinterDialogState>();
    state->options = PrinterOptions::load(app);
    state->saveSettings = mainGetLocalBoolOptionSync(app, QStringLiteral("allow-printer-dialog-save"));
    state->selectedPrinter = state->options.printerName;
    // A stored "dismiss" opens with the default printer chosen, because only "selected" carries
    // over.
    state->choice = state->options.action == QLatin1String("selected") ? state->options.action : QString();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tip = new QLabel(translate(app, QStringLiteral("print-incoming-job-confirm-tip")), content);
    tip->setWordWrap(true);
    column->addWidget(tip);

    auto* list = new PrinterList(app, state);
    auto* useDefault = new QRadioButton(content);
    useDefault->setObjectName(QStringLiteral("printerDefaultChoice"));
    auto* useSelected = new QRadioButton(content);
    useSelected->setObjectName(QStringLiteral("printerSelectedChoice"));
    // The one place that changes the choice, so state, buttons and list stay in step. setChecked
    // does not emit clicked, so this does not call itself again. The buttons share a parent and
    // exclude each other, so checking one unchecks the other.
    auto choose = [state, useDefault, useSelected, list](const QString& value) {
      state->choice = value;
      useDefault->setChecked(value.isEmpty());
      useSelected->setChecked(!value.isEmpty());
      list->update();
    };
    QObject::connect(useDefault, &QRadioButton::clicked, content, [choose] { choose(QString()); });
    QObject::connect(useSelected, &QRadioButton::clicked, content, [choose] { choose(QStringLiteral("selected")); });
    auto row = [column](QWidget* control, QLabel* text) {
      auto* line = new QHBoxLayout;
      line->addWidget(control);
      line->addWidget(text, 1);
      column->addLayout(line);
    };
    row(useDefault, clickableText(translate(app, QStringLiteral("use-the-default-printer-tip")),
                                  [choose] { choose(QString()); }, content));
    row(useSelected, clickableText(translate(app, QStringLiteral("use-the-selected-printer-tip")),
                                   [choose] { choose(QStringLiteral("selected")); }, content));
    column->addWidget(list);
    // Needs the buttons and the list to exist already; it shows the loaded choice before the user
    // touches anything.
    choose(state->choice);

    auto* save = new QCheckBox(content);
    save->setObjectName(QStringLiteral("printerSaveSettings"));
    // Set before the connection is made, so that opening the dialog does not write the option
    // back.
    save->setChecked(state->saveSettings);
    QObject::connect(save, &QCheckBox::toggled, content, [&app, state](bool on) {
      state->saveSettings = on;
      // Stored at the moment of the click, so the tick survives even if the dialog is then
      // cancelled.
      startDetached(mainSetLocalBoolOption(app, QStringLiteral("allow-printer-dialog-save"), on), lcSession(),
                    "allow-printer-dialog-save");
    });
    row(save, clickableText(translate(app, QStringLiteral("save-settings-tip")), [save] { save->toggle(); }, content));
    auto* dontShow = new QCheckBox(content);
    dontShow->setObjectName(QStringLiteral("printerDontShowAgain"));
    // Only remembered here; OK and Cancel each give it their own meaning when the dialog closes.
    QObject::connect(dontShow, &QCheckBox::toggled, content, [state](bool on) { state->dontShowAgain = on; });
    row(dontShow,
        clickableText(translate(app, QStringLiteral("dont-show-again-tip")), [dontShow] { dontShow->toggle(); }, content));

    auto submit = [&app, state, id, path, sessionId, close] {
      // A malformed request sends and stores nothing and leaves the dialog up, instead of
      // failing in the middle of the button's handler.
      if (!id.is_number_integer() || !path.is_string()) {
        qCWarning(lcSession) << "printer request without an integer id and a text path; nothing sent";
        return;
      }
      const int64_t jobId = id.get<int64_t>();
      // Checked on the 64-bit value, before the narrowing below: 2147483648 is turned away instead
      // of wrapping to a negative id.
      if (jobId < std::numeric_limits<int32_t>::min() || jobId > std::numeric_limits<int32_t>::max()) {
        qCWarning(lcSession) << "printer request id out of range; nothing sent";
        return;
      }
      // The default choice sends an empty name, even while a row is still highlighted.
      const QString printer = state->choice.isEmpty() ? QString() : state->selectedPrinter;
      startDetached(app.platformFFI().ffiBind().sessionPrinterResponse(sessionId, int32_t(jobId),
                                                                       QString::fromStdString(path.get<std::string>()),
                                                                       printer),
                    lcSession(), "sessionPrinterResponse");
      // Either tick stores the choice. For the default printer both options are stored empty,
      // which load reads back as the default choice.
      if (state->saveSettings || state->dontShowAgain) {
        setLocalOption(app, "printer-selected-name", printer);
        setLocalOption(app, "printer-incomming-job-action", state->choice);
      }
      // Auto-print is switched on only by the don't-show-again tick; saving the settings alone
      // leaves it untouched.
      if (state->dontShowAgain)
        startDetached(mainSetLocalBoolOption(app, QStringLiteral("allow-printer-auto-print"), true), lcSession(),
                      "allow-printer-auto-print");
      close(true);
    };
    auto cancel = [&app, state, close] {
      // With the tick set, Cancel stores "dismiss", whereas OK would store the choice and turn
      // auto-print on.
      if (state->dontShowAgain) setLocalOption(app, "printer-incomming-job-action", QStringLiteral("dismiss"));
      close(std::nullopt);
    };
    QLabel* title = dialog_parts::plainTitle(app, QStringLiteral("Incoming Print Job"));
    auto* ok = dialogButton(app, QStringLiteral("OK"), submit);
    ok->setObjectName(QStringLiteral("printerOk"));
    auto* cancelButton = dialogButton(app, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("printerCancel"));
    // The buttons and the dialog's own submit and cancel share the same two lambdas, so each way
    // of closing runs the same checks and writes.
    return new CustomAlertDialog(app, {.title = title,
                                       .content = content,
                                       .actions = QList<QWidget*>{cancelButton, ok},
                                       .contentMaxWidth = 500,
                                       .onSubmit = submit,
                                       .onCancel = cancel});
  };
  startDetached(ffi.dialogManager().show<bool>(std::move(builder)), lcSession(), "showing the print job");
}
