// The Printer tab: the product's virtual printer driver for outgoing print jobs, and what happens to
// the print jobs a peer sends here. Built from the core's answers and the local options; a choice
// is written, then shown in place as stored, and an installed driver builds the tab again.

#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/option_write.h"
#include "widgets/printer_job_dialog.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "foundation/coroutine_with.h"
#include "foundation/rx.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

// Builds the printer settings page from two cards, one for outgoing and one for incoming jobs. The
// outgoing card shows the first condition that is not met, or that the driver is ready; its
// install button starts the installation, and the result comes back later as a window event that
// either rebuilds the tab or shows the failure in the tip. The incoming card writes a choice in a
// detached task and then loads the stored options into its existing widgets, so a failed write
// puts the old choice back on screen.
Q_LOGGING_CATEGORY(lcSettingPrinter, "brisen.settings.printer")

namespace setting_page {

namespace {

constexpr char kPrinterInstallResultEvent[] = "install-printer-res";
constexpr char kPrinterJobAction[] = "printer-incomming-job-action";
constexpr char kPrinterSelectedName[] = "printer-selected-name";
constexpr char kPrinterAutoPrint[] = "allow-printer-auto-print";

// Which not-installed tip holds the window's "install-printer-res" handler: the newest one built.
struct PrinterInstallHandlerOwner {
  // Goes up by one with each tip built, the first being 1. A tip remembers its own number and
  // compares it when it is destroyed.
  quint64 generation = 0;
};

// Plain text, because the installer's failure message is shown through this label too and must not
// be read as markup.
QLabel* printerTipText(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setContentsMargins(15, 0, 0, 0);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The card of incoming print jobs: what to do with them, the printer chosen and automatic printing.
class IncomingJobsCard : public QWidget {
public:
  explicit IncomingJobsCard(AppContext& app);

private:
  // Writes the action, then shows what the stores hold.
  void chooseAction(const QString& action);
  void choosePrinter(const QString& printer);
  void showStored();

  AppContext& m_app;
  RadioChoices m_actions;
  // Null when no printers were listed at construction, so it has to be tested before use.
  ComboBox* m_printers = nullptr;
  OptionCheckBox* m_autoPrint = nullptr;
};

// Loads the options once and sets all the widgets from that one reading. The rules for what is
// enabled are repeated in showStored(), so a change to one has to be made in both.
IncomingJobsCard::IncomingJobsCard(AppContext& app) : m_app(app) {
  setObjectName(QStringLiteral("incomingJobs"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const PrinterOptions options = PrinterOptions::load(app);
  const std::function<void(QString)> choose = [this](const QString& value) { chooseAction(value); };
  QList<QWidget*> rows;
  rows << m_actions.add(app, QStringLiteral("dismiss"), options.action, QStringLiteral("Dismiss"), choose);
  rows << m_actions.add(app, QString(), options.action, QStringLiteral("use-the-default-printer-tip"), choose);
  rows << m_actions.add(app, QStringLiteral("selected"), options.action, QStringLiteral("use-the-selected-printer-tip"), choose);
  if (!options.printerNames.isEmpty()) {
    // The printer names serve both as the keys and as the shown texts. The box can be used only
    // while the action is "selected".
    m_printers = new ComboBox(app, options.printerNames, options.printerNames, options.printerName,
                              [this](const QString& printer) { choosePrinter(printer); },
                              options.action == QLatin1String("selected"));
    m_printers->setObjectName(QStringLiteral("printerCombo"));
    auto* indented = new QWidget;
    auto* row = new QHBoxLayout(indented);
    row->setContentsMargins(10, 0, 0, 0);
    row->addWidget(m_printers);
    rows << indented;
  }
  OptionCheckBoxArgs autoPrint;
  autoPrint.isServer = false;
  // Automatic printing has no meaning for jobs that are dismissed, so its row is off for that
  // action.
  autoPrint.enabled = options.action != QLatin1String("dismiss");
  m_autoPrint = new OptionCheckBox(app, QStringLiteral("auto-print-tip"), QString::fromLatin1(kPrinterAutoPrint), autoPrint);
  rows << m_autoPrint;
  layout->addWidget(Card(app, QStringLiteral("Incoming Print Jobs"), rows));
}

// Updates the widgets in place instead of building the card again. The list of printers stays as
// it was at construction; only the chosen name and the enabled states change.
void IncomingJobsCard::showStored() {
  const PrinterOptions options = PrinterOptions::load(m_app);
  m_actions.show(options.action);
  if (m_printers) {
    m_printers->showKey(options.printerName);
    m_printers->setChoosable(options.action == QLatin1String("selected"));
  }
  m_autoPrint->setRowEnabled(options.action != QLatin1String("dismiss"));
}

// Choosing "selected" can take two writes, the printer first and the action second. With printers
// A and B listed and C stored, A is stored, then the action. If the stored name is in the list, or
// the list is empty, the action is the only write.
void IncomingJobsCard::chooseAction(const QString& action) {
  startDetached(
      [](QPointer<IncomingJobsCard> self, std::shared_ptr<void> hold, AppContext* app, QString value) -> QCoro::Task<void> {
        TavrisolImpl& bridge = core(*app);
        // Stays true when no printer has to be written. A failed printer write makes it false and
        // skips the action, so "selected" is not stored without its printer.
        bool stored = true;
        if (value == QLatin1String("selected")) {
          // Without a printer of the list chosen yet, the next load would undo the choice at once:
          // the first printer is the one selected until another is picked.
          const QStringList printers = getPrinterNames(*app);
          const QString chosen = bridge.mainGetLocalOption(QString::fromLatin1(kPrinterSelectedName));
          if (!printers.isEmpty() && !printers.contains(chosen))
            stored = co_await writeOrShowStored(*app, bridge.mainSetLocalOption(QString::fromLatin1(kPrinterSelectedName), printers.first()));
        }
        // The card shows the store either way.
        if (stored) co_await writeOrShowStored(*app, bridge.mainSetLocalOption(QString::fromLatin1(kPrinterJobAction), value));
        // Released before self is tested, so that if letting go of the hold leads to the card's
        // deletion, the test below sees it.
        hold.reset();
        if (self) self->showStored();
      }(QPointer<IncomingJobsCard>(this), RebuildingContent::holdFor(this), &m_app, action),
      lcSettingPrinter(), "storing the print job action");
}

// Writes the printer's name alone and leaves the action as it is.
void IncomingJobsCard::choosePrinter(const QString& printer) {
  startDetached(
      [](QPointer<IncomingJobsCard> self, std::shared_ptr<void> hold, AppContext* app, QString printer) -> QCoro::Task<void> {
        co_await writeOrShowStored(*app, core(*app).mainSetLocalOption(QString::fromLatin1(kPrinterSelectedName), printer));
        hold.reset();
        if (self) self->showStored();
      }(QPointer<IncomingJobsCard>(this), RebuildingContent::holdFor(this), &m_app, printer),
      lcSettingPrinter(), "storing the printer");
}

class PrinterTab : public RebuildingTab {
public:
  // The first build runs from here, as the base constructor could not reach this class's build().
  explicit PrinterTab(AppContext& app) : m_app(app) {
    setObjectName(QStringLiteral("settingsPage:printer"));
    rebuild();
  }

protected:
  QWidget* build() override;

private:
  QWidget* outgoing();
  QWidget* tipPrinterNotInstalled();
  QWidget* incoming() { return new IncomingJobsCard(m_app); }

  AppContext& m_app;
};

QWidget* PrinterTab::build() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("printerContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  // The order of this list is the order on the page. Each card is built in its own try block, so
  // when one throws, the other still appears.
  for (QWidget* (PrinterTab::*card)() : {&PrinterTab::outgoing, &PrinterTab::incoming}) {
    try {
      column->addWidget((this->*card)());
    } catch (const std::exception& e) {
      qCWarning(lcSettingPrinter).noquote() << "building a printer card failed:" << e.what();
    }
  }
  column->addStretch(1);
  return content;
}

// The conditions are tested from the most basic on: system support, then an installed program,
// then the driver. On a supported system with the program not installed, the tip asks for the
// installation, whatever the driver's state. An answer other than "true" counts as no.
QWidget* PrinterTab::outgoing() {
  AppContext& app = m_app;
  TavrisolImpl& bridge = core(app);
  const bool support = bridge.mainGetCommonSync(QStringLiteral("is-support-printer-driver")) == QLatin1String("true");
  const bool installed = bridge.mainIsInstalled();
  const bool driver = bridge.mainGetCommonSync(QStringLiteral("is-printer-installed")) == QLatin1String("true");
  const QString name = appName(app);
  QWidget* body = nullptr;
  if (!support) body = printerTipText(translate(app, QStringLiteral("printer-os-requirement-tip")));
  else if (!installed) body = printerTipText(translate(app, QStringLiteral("printer-requires-installed-{%1}-client-tip").arg(name)));
  else if (!driver) body = tipPrinterNotInstalled();
  else body = printerTipText(translate(app, QStringLiteral("printer-{%1}-ready-tip").arg(name)));
  body->setObjectName(QStringLiteral("outgoingPrinterTip"));
  return Card(app, QStringLiteral("Outgoing Print Jobs"), {body});
}

QWidget* PrinterTab::tipPrinterNotInstalled() {
  AppContext& app = m_app;
  // Shared by the button, the event handler and the text. The handler is kept outside the tip's
  // widgets, so a local or a member of the tip would not live long enough for it.
  auto error = std::make_shared<Rx<QString>>();
  auto* tip = new QWidget;
  auto* column = new QVBoxLayout(tip);
  column->setContentsMargins(0, 0, 0, 0);
  const QString name = appName(app);
  auto* text = printerTipText(QString());
  text->setObjectName(QStringLiteral("printerNotInstalledText"));
  const QString notInstalled = translate(app, QStringLiteral("printer-{%1}-not-installed-tip").arg(name));
  const QColor red = MyTheme::of(app).colorScheme.error;
  // An empty failure stands for the normal state: the standard tip in its usual colour. Any other
  // text replaces the tip and turns it red.
  const auto show = [text, notInstalled, red](const QString& failure) {
    text->setText(failure.isEmpty() ? notInstalled : failure);
    text->setStyleSheet(failure.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(red.name()));
  };
  show(QString());
  error->subscribe(text, show);
  column->addWidget(text);
  auto* install = Button(app, QStringLiteral("Install {%1} Printer").arg(name), [context = QPointer<AppContext>(&app), error] {
    if (!context) return;
    // Takes away the failure of an earlier attempt before the new one starts.
    error->set(QString());
    // The answer comes as "install-printer-res".
    startDetached(core(*context).mainSetCommon(QStringLiteral("install-printer"), QString()), lcSettingPrinter(),
                  "installing the printer");
  });
  install->setObjectName(QStringLiteral("installPrinter"));
  column->addWidget(install, 0, Qt::AlignLeft);

  // The newest tip's handler replaces the older one's.
  DependencyContainer& container = app.container();
  // Kept in the app's container and created by the first tip that needs it, so the count carries
  // on across rebuilds and new tabs.
  auto* owner = container.tryFind<PrinterInstallHandlerOwner>();
  if (!owner) owner = &container.put(std::make_shared<PrinterInstallHandlerOwner>());
  // If tip 2 is built before tip 1 is destroyed, tip 1 finds 2 in the owner and leaves the handler
  // alone. When tip 2 goes, the numbers match and the handler is removed.
  const quint64 generation = ++owner->generation;
  const QString event = QString::fromLatin1(kPrinterInstallResultEvent);
  app.platformFFI().registerEventHandler(
      event, event,
      coroutineWith([](auto tab, auto error, const nlohmann::ordered_json& evt) -> QCoro::Task<void> {
        const auto success = evt.find("success");
        // Success takes a real JSON true. A missing field, or the string "true", is handled as a
        // failure.
        if (success != evt.end() && success->is_boolean() && success->get<bool>()) {
          // The rebuild asks the core again for the driver's state, so what the card shows next
          // comes from that answer and not from the event.
          if (tab) tab->rebuild();
          co_return;
        }
        // A missing or non-text message becomes an empty string here instead of throwing, and the
        // fallback below then fills it.
        const auto msg = evt.find("msg");
        QString failure = msg != evt.end() && msg->is_string() ? QString::fromStdString(msg->get<std::string>()) : QString();
        // A failure without its text still shows as one.
        if (failure.trimmed().isEmpty()) failure = QStringLiteral("Failed to install the printer");
        error->set(failure);
      }, QPointer<PrinterTab>(this), error),
      true);
  // The handler would outlive the tip and keep its text alive for nothing: it goes with the tip,
  // unless a newer tip took the event over.
  QObject::connect(tip, &QObject::destroyed, &app, [context = QPointer<AppContext>(&app), generation, event] {
    // The tip may be destroyed while the app is shutting down, when the context can already be
    // gone.
    if (!context) return;
    auto* current = context->container().tryFind<PrinterInstallHandlerOwner>();
    if (current && current->generation == generation) context->platformFFI().unregisterEventHandler(event, event);
  });
  return tip;
}

} // namespace

// Returned without a parent, so the caller has to place it in a widget that owns it.
QWidget* makePrinterTab(AppContext& app) { return new PrinterTab(app); }

} // namespace setting_page
