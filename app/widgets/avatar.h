#pragma once
// A user's avatar: an image from a "data:image/..." text or from an http(s) address, cropped to a
// square and rounded; anything else, or an image that does not load, shows the fallback.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <optional>

class AppContext;
class QNetworkReply;

struct AvatarSource {
  enum class Kind { none, data, network };
  Kind kind = Kind::none;
  QByteArray bytes; // data: the decoded bytes
  QUrl url; // network: the address
};

// Reads the avatar text (trimmed): "data:image/" with base64 after the first ","; "http://" or
// "https://" (exactly so); every other text, scheme or a failed decoding is none.
AvatarSource avatarSource(const QString& avatar);

class AvatarWidget : public QWidget {
  Q_OBJECT
public:
  enum class State { loading, image, fallback, empty };
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
  static constexpr qint64 kMaxBytes = 8 * 1024 * 1024; // a larger answer is no avatar

  // Without borderRadius the avatar is a circle (size / 2). The fallback (may be null) is owned by
  // the avatar and shown when the image cannot be had.
  AvatarWidget(AppContext& app, const QString& avatar, int size, std::optional<double> borderRadius = std::nullopt,
               QWidget* fallback = nullptr, std::chrono::milliseconds timeout = kDefaultTimeout,
               QWidget* parent = nullptr);
  ~AvatarWidget() override;

signals:
  void stateChanged(AvatarWidget::State state);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  State state() const { return m_state; }
  const QImage& image() const { return m_image; }
  double borderRadius() const { return m_radius; }

  void setImage(const QImage& image);
  void showFallback();
  void fetch(AppContext& app, const QUrl& url, std::chrono::milliseconds timeout);
  void setState(State state);

  int m_size;
  double m_radius;
  QPointer<QWidget> m_fallback;
  QImage m_image;
  State m_state = State::loading;
  QPointer<QNetworkReply> m_reply;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static State state(const AvatarWidget& self) { return self.state(); }
    static const QImage& image(const AvatarWidget& self) { return self.image(); }
    static double borderRadius(const AvatarWidget& self) { return self.borderRadius(); }
  };
};

QWidget* buildAvatarWidget(AppContext& app, const QString& avatar, int size,
                           std::optional<double> borderRadius = std::nullopt, QWidget* fallback = nullptr,
                           QWidget* parent = nullptr);
