/*
 * Builds the buttons of the session toolbar and the entries of their menus. Buttons whose presence
 * or look depends on session state are slots: a builder lambda reads the state and returns a fresh
 * button, or null for nothing, and subscriptions made in the constructor call rebuild() when that
 * state changes. The control, chat and close buttons are made once; the control and chat menus
 * compute their entries at each opening. Handlers hold the session or toolbar state weakly and
 * check it before use, because a widget may outlive it. Bridge calls run as detached tasks, so a
 * press returns at once.
 */
#include "desktop/widgets/remote_toolbar_menus.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "widgets/audio_input.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/keyboard_shortcuts/display.h"
#include "widgets/toolbar.h"
#include "widgets/toolbar_state.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/recording_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcToolbarMenus, "brisen.toolbar.menus")

namespace remote_toolbar {

namespace {

// Lays the entry's label and its key hint side by side with equal stretch. The label decides how
// wide the row wants to be; the hint takes what is left over.
QWidget* menusLabelWithHint(AppContext& app, const EntryChild& child, const QString& hint) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  // A child that brings a widget factory wins over its plain text. Neither widget has a parent
  // yet; adding it to the layout gives it to the row.
  QWidget* label = child.widget ? child.widget() : new QLabel(child.text);
  layout->addWidget(label, 1);
  auto* keys = new QLabel(hint);
  keys->setObjectName(QStringLiteral("shortcutHint"));
  QFont font = keys->font();
  // Relative to the label's own font, so the hint scales with the application font: 10 points
  // become 8.5.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  keys->setFont(font);
  keys->setForegroundRole(QPalette::PlaceholderText);
  // Without this a key name holding a character such as < could be taken for rich text.
  keys->setTextFormat(Qt::PlainText);
  // Ignored keeps a long key combination from widening the whole menu. The minimum width below
  // then stops the hint from shrinking to nothing: room for its first character and an ellipsis
  // remains.
  keys->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  keys->setMinimumWidth(keys->fontMetrics().horizontalAdvance(hint.left(1) + QStringLiteral("…")));
  // The full combination stays readable here when the row is too narrow for it.
  keys->setToolTip(hint);
  layout->addWidget(keys, 1, Qt::AlignRight);
  return row;
}

} // namespace

// An action without a formatted key gives an empty string, which the control menu takes as "leave
// the label alone".
QString shortcutHintFor(AppContext& app, const QString& actionId) {
  return ShortcutDisplay::of(app).formatFor(actionId).value_or(QString());
}

// The builder is only stored here. Each subclass calls rebuild() at the end of its own
// constructor, after subscribing, so the first content and the later ones take the same path.
RebuildingSlot::RebuildingSlot(Builder build, QWidget* parent) : QWidget(parent), m_build(std::move(build)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

// Swaps the shown child for a new one from the builder, then shows or hides the slot to match. It
// may run from inside a press of the very button it replaces.
void RebuildingSlot::rebuild() {
  if (m_current) {
    m_current->hide();
    // Deleted from the event loop and not here, since the old button's press handler may still be
    // on the stack. Hiding it first takes it out of the layout at once, so old and new never stand
    // side by side.
    m_current->deleteLater();
    m_current = nullptr;
  }
  QWidget* widget = m_build ? m_build(this) : nullptr;
  m_current = widget;
  // A child made under a parent that is already visible stays hidden until somebody shows it;
  // adding it to the layout does that.
  if (widget) layout()->addWidget(widget);
  // An empty slot takes no room on the bar. Not yet on the bar, it must not show as a window of
  // its own: it only stops being hidden, and the layout that takes it shows it.
  if (!widget) {
    hide();
  } else if (parentWidget()) {
    show();
  } else {
    // An earlier hide() of the empty slot set this flag, and Qt keeps a hidden widget hidden
    // through a change of parent only while it is set. Clearing it lets the slot appear when the
    // bar takes it.
    setAttribute(Qt::WA_WState_ExplicitShowHide, false);
  }
}

// ---- pin

PinMenu::PinMenu(AppContext& app, std::shared_ptr<ToolbarState> state, QWidget* parent)
    : RebuildingSlot(
          [&app, state](QWidget* parent) -> QWidget* {
            // Read at each build, so icon, tooltip and both colours come from the same value and
            // cannot disagree.
            const bool pinned = state->pin();
            IconMenuButton::Params p;
            p.svg = pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg");
            p.tooltip = pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar");
            p.color = QColor::fromRgba(pinned ? ToolbarTheme::blue : ToolbarTheme::inactiveColor);
            p.hoverColor = QColor::fromRgba(pinned ? ToolbarTheme::blueHover : ToolbarTheme::hoverInactiveColor);
            // The builder owns a share of the state for as long as the slot lives. The press
            // handler takes only a weak one, so a button waiting for deletion does not prolong the
            // state's life.
            std::weak_ptr<ToolbarState> weak = state;
            p.onPressed = [weak] {
              if (auto s = weak.lock()) s->switchPin();
            };
            return new IconMenuButton(app, std::move(p), parent);
          },
          parent) {
  // The button never repaints itself after a press: a change of the pin value arrives here,
  // whoever made it, and a new button replaces the old.
  state->pinValue().subscribe(this, [this](const bool&) { rebuild(); });
  rebuild();
}

// ---- mobile actions

MobileActionMenu::MobileActionMenu(AppContext& app, FFI& ffi, QWidget* parent)
    : RebuildingSlot(
          [&app, weak = QPointer<FFI>(&ffi)](QWidget* parent) -> QWidget* {
            // A null result hides the slot, so the button is absent for other peers and once the
            // session is gone.
            if (!weak || !weak->ffiModel().isPeerAndroid()) return nullptr;
            OverlayDialogManager& dm = weak->dialogManager();
            // The first call gives the observable, the second its present value.
            const bool visible = dm.mobileActionsVisible()();
            IconMenuButton::Params p;
            p.svg = QStringLiteral("assets/actions_mobile.svg");
            p.tooltip = QStringLiteral("Mobile Actions");
            p.color = QColor::fromRgba(visible ? ToolbarTheme::blue : ToolbarTheme::inactiveColor);
            p.hoverColor = QColor::fromRgba(visible ? ToolbarTheme::blueHover : ToolbarTheme::hoverInactiveColor);
            p.onPressed = [weak] {
              if (!weak) return;
              OverlayDialogManager& m = weak->dialogManager();
              // The visibility is read again at the press and not taken from the build, so the
              // press flips what is true at that moment.
              m.setMobileActionsOverlayVisible(!m.mobileActionsVisible()(), true);
            };
            return new IconMenuButton(app, std::move(p), parent);
          },
          parent) {
  ffi.dialogManager().mobileActionsVisible().subscribe(this, [this](const bool&) { rebuild(); });
  // Whether the peer runs Android is part of its peer information. A slot that came out empty
  // before that was loaded gets its button here.
  ffi.ffiModel().peerInfo().loaded.subscribe(this, [this](const bool&) { rebuild(); });
  rebuild();
}

// ---- control actions

ControlMenu::ControlMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  IconSubmenuButton::Options options;
  options.svg = QStringLiteral("assets/actions.svg");
  m_button = new IconSubmenuButton(
      app, ffi,
      [&app, id, weak = QPointer<FFI>(&ffi), page = QPointer<QWidget>(this)](IconSubmenuButton&) {
        std::vector<MenuEntry> entries;
        if (!weak) return entries;
        // The records are asked for at each opening, so entries that depend on session state are
        // current without any subscription.
        for (const TTextMenu& record : toolbarControls(page.data(), id, *weak)) {
          MenuEntry entry = toMenuEntry(record, *weak);
          // Only plain button entries with a shortcut action get a hint; checkboxes, dividers,
          // submenus and records without an action id pass through unchanged.
          if (auto* button = std::get_if<MenuButton>(&entry); button && !record.actionId.isEmpty()) {
            const QString hint = shortcutHintFor(app, record.actionId);
            if (!hint.isEmpty()) {
              // Copied, because the factory runs when the row is made, after this loop and its
              // record are gone.
              EntryChild child = record.child;
              button->child = EntryChild(WidgetFactory([&app, child, hint]() -> QWidget* {
                return menusLabelWithHint(app, child, hint);
              }));
            }
          }
          // Moved last: the pointer taken above points into this entry, so the child has to be
          // replaced before.
          entries.push_back(std::move(entry));
        }
        return entries;
      },
      QStringLiteral("Control Actions"), std::move(options), this);
  layout->addWidget(m_button);
}

// ---- chat

ChatMenu::ChatMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent) : QWidget(parent), m_ffi(&ffi) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  IconSubmenuButton::Options options;
  options.svg = QStringLiteral("assets/chat.svg");
  m_button = new IconSubmenuButton(
      app, ffi,
      [&app, self = QPointer<ChatMenu>(this), weak = QPointer<FFI>(&ffi)](IconSubmenuButton&) {
        std::vector<MenuEntry> entries;
        if (!weak) return entries;
        MenuButton text;
        text.child = translate(app, QStringLiteral("Text chat"));
        text.ffi = weak;
        // Guards the menu widget itself, while the voice entry below needs only the session.
        text.onPressed = [self] {
          if (self) self->textChat();
        };
        entries.push_back(text);
        MenuButton voice;
        voice.child = translate(app, QStringLiteral("Voice call"));
        voice.ffi = weak;
        // Only asks for the call. The answer comes back as a change of the voice call status,
        // which VoiceCallMenu follows.
        voice.onPressed = [weak] {
          if (weak)
            startDetached(core(weak->app()).sessionRequestVoiceCall(weak->sessionId), lcToolbarMenus(),
                          "sessionRequestVoiceCall");
        };
        entries.push_back(voice);
        return entries;
      },
      QStringLiteral("Chat"), std::move(options), this);
  layout->addWidget(m_button);
}

// Toggles the chat window. The thread is switched before the window's state is tested, so a press
// that closes the window also leaves the session's own thread selected.
void ChatMenu::textChat() {
  if (!m_ffi) return;
  ChatModel& chat = m_ffi->chatModel();
  // The window shows the current thread: the session's own.
  chat.changeCurrentKey(MessageKey{m_ffi->id, ChatModel::clientModeID});
  if (chat.isChatWindowShown()) {
    chat.hideChatWindowOverlay();
    return;
  }
  // Stays empty while the button is not visible, as its mapped position would then mean nothing;
  // the chat model is handed no position in that case.
  std::optional<QPointF> at;
  if (m_button && m_button->isVisible()) {
    // The chat window lives on the page's overlay: the button's corner in the window's coordinates.
    const QWidget* window = m_button->window();
    at = QPointF(m_button->mapTo(window, QPoint(0, 12)));
  }
  chat.showChatWindowOverlay(at);
}

// ---- voice call

namespace {

// In pixels; both the eliding of a device name and the label's maximum width use it, so the two
// have to stay the same.
constexpr int kVoiceInputLabelWidth = 250;

// The call's input devices as radio rows, the current one selected.
QWidget* voiceCallInputChooser(AppContext& app, QPointer<FFI> weak) {
  // AudioInput supplies the devices, the current one and the setter; the lambda only turns them
  // into rows. The row whose value equals the current device is the selected one.
  return new AudioInput(
      app,
      [&app, weak](const QStringList& devices, const QString& current, const AudioInput::SetDevice& setDevice) -> QWidget* {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const QString& device : devices) {
          RdoMenuButton entry;
          entry.value = device;
          entry.groupValue = current;
          entry.ffi = weak;
          entry.closeOnActivate = true;
          // The device name is captured by value because the label is made later than this pass of
          // the loop.
          entry.child = EntryChild(WidgetFactory([device]() -> QWidget* {
            auto* label = new QLabel;
            // Device names come from the system and must show as they are, not be read as markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(label->fontMetrics().elidedText(device, Qt::ElideRight, kVoiceInputLabelWidth));
            label->setMaximumWidth(kVoiceInputLabelWidth);
            return label;
          }));
          entry.onChanged = [setDevice](const QString& chosen) {
            // An empty choice carries no device name, so it never reaches the setter.
            if (!chosen.isEmpty()) setDevice(chosen);
          };
          if (QWidget* row = buildEntryWidget(app, entry, column)) layout->addWidget(row);
        }
        return column;
      },
      false, true);
}

} // namespace

VoiceCallMenu::VoiceCallMenu(AppContext& app, FFI& ffi, QWidget* parent)
    : RebuildingSlot(
          [&app, weak = QPointer<FFI>(&ffi)](QWidget* parent) -> QWidget* {
            if (!weak) return nullptr;
            // Shared by two states: it cancels a call that still waits for an answer and ends one
            // that is connected.
            const auto closeCall = [weak] {
              if (weak)
                startDetached(core(weak->app()).sessionCloseVoiceCall(weak->sessionId), lcToolbarMenus(),
                              "sessionCloseVoiceCall");
            };
            // One state, one kind of widget: a waiting call gets a plain button that cancels, a
            // connected one a menu, and the others leave the slot empty.
            switch (weak->chatModel().voiceCallStatus()) {
            case VoiceCallStatus::waitingForResponse: {
              IconMenuButton::Params p;
              p.svg = QStringLiteral("assets/call_wait.svg");
              p.tooltip = QStringLiteral("Waiting");
              p.color = QColor::fromRgba(ToolbarTheme::redAccent);
              p.hoverColor = QColor::fromRgba(ToolbarTheme::red);
              p.onPressed = closeCall;
              return new IconMenuButton(app, std::move(p), parent);
            }
            case VoiceCallStatus::connected: {
              IconSubmenuButton::Options options;
              options.svg = QStringLiteral("assets/voice_call.svg");
              return new IconSubmenuButton(
                  app, *weak,
                  [&app, weak, closeCall](IconSubmenuButton&) {
                    std::vector<MenuEntry> entries;
                    // The chooser is made by a factory with the menu's entries, so each opening
                    // makes a new one.
                    entries.push_back(MenuWidget{[&app, weak]() -> QWidget* { return voiceCallInputChooser(app, weak); }});
                    entries.push_back(MenuDivider{});
                    MenuButton end;
                    end.child = translate(app, QStringLiteral("End call"));
                    end.ffi = weak;
                    end.onPressed = closeCall;
                    entries.push_back(end);
                    return entries;
                  },
                  QStringLiteral("Voice call"), std::move(options), parent);
            }
            case VoiceCallStatus::notStarted:
            case VoiceCallStatus::incoming: return nullptr;
            }
            // Reached only by a value outside the four enumerators; it leaves the slot empty as
            // well.
            return nullptr;
          },
          parent) {
  ffi.chatModel().voiceCallStatus.subscribe(this, [this](const VoiceCallStatus&) { rebuild(); });
  rebuild();
}

// ---- recording

RecordMenu::RecordMenu(AppContext& app, FFI& ffi, QWidget* parent)
    : RebuildingSlot(
          [&app, weak = QPointer<FFI>(&ffi)](QWidget* parent) -> QWidget* {
            // The checks run in a fixed order: the option that hides the button wins even over a
            // running recording, and the permission counts only while nothing is being recorded.
            if (!weak) return nullptr;
            QString hidden;
            try {
              hidden = core(app).mainGetLocalOption(QStringLiteral("hide-recording-button"));
            } catch (const std::exception& e) {
              // A failed read leaves the string empty, which is not "Y", so the button is still
              // shown.
              qCDebug(lcToolbarMenus) << "reading hide-recording-button failed:" << e.what();
            }
            if (hidden == QLatin1String("Y")) return nullptr;
            const bool recording = weak->recordingModel().recording;
            // A running recording skips the permission test, so it can still be stopped after the
            // peer withdrew the permission.
            if (!recording) {
              const auto& map = weak->ffiModel().permissions();
              const auto it = map.find(QStringLiteral("recording"));
              // Only an explicit false hides the button; a permission missing from the map counts
              // as granted.
              if (it != map.end() && !it->second) return nullptr;
            }
            IconMenuButton::Params p;
            p.svg = QStringLiteral("assets/rec.svg");
            p.tooltip = recording ? QStringLiteral("Stop session recording") : QStringLiteral("Start session recording");
            p.color = QColor::fromRgba(recording ? ToolbarTheme::redAccent : ToolbarTheme::blue);
            p.hoverColor = QColor::fromRgba(recording ? ToolbarTheme::red : ToolbarTheme::blueHover);
            p.onPressed = [weak] {
              if (weak) startDetached(weak->recordingModel().toggle(), lcToolbarMenus(), "the recording toggle");
            };
            return new IconMenuButton(app, std::move(p), parent);
          },
          parent) {
  // Rebuilt after the change's handlers ran, not from inside the press that caused it.
  const auto later = [this] { QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection); };
  // Both signals cover more than this button needs, and each emission queues a rebuild of its own.
  // The slot is the context, so calls still queued when it is destroyed are dropped.
  QObject::connect(&ffi.ffiModel(), &FfiModel::changed, this, later);
  QObject::connect(&ffi.recordingModel(), &RecordingModel::changed, this, later);
  rebuild();
}

// ---- close

CloseMenu::CloseMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  IconMenuButton::Params p;
  p.svg = QStringLiteral("assets/close.svg");
  p.tooltip = QStringLiteral("Close");
  p.color = QColor::fromRgba(ToolbarTheme::redAccent);
  p.hoverColor = QColor::fromRgba(ToolbarTheme::red);
  p.onPressed = [&app, id, weak = QPointer<FFI>(&ffi)] {
    if (!weak) return;
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // copied into the coroutine's frame, while captures would live in the lambda object, which is
    // gone once this handler returns.
    const auto run = [](QPointer<AppContext> context, QString id, SessionDialogTarget target) -> QCoro::Task<void> {
      if (!context) co_return;
      auto ask = showConnEndAuditDialogCloseCanceled(*context, std::move(target));
      const bool cancelled = co_await ask;
      // The application context is checked again, as it may have gone while the dialog was open. A
      // cancelled dialog leaves the session connected and its tab open.
      if (cancelled || !context) co_return;
      closeConnection(*context, id);
    };
    startDetached(run(QPointer<AppContext>(&app), id, SessionDialogTarget{weak->sessionId, id, &weak->dialogManager()}),
                  lcToolbarMenus(), "closing the session");
  };
  layout->addWidget(new IconMenuButton(app, std::move(p), this));
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_menus.cpp"
