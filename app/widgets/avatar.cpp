/*
 * Turns an avatar text into a rounded square picture, or into a fallback when no picture can be
 * had. The text is first sorted into nothing, inline bytes or a web address; the widget's
 * constructor then decodes the bytes at once or starts a download. Either way ends in setImage or
 * showFallback, which settle the image and the state and ask for a repaint, and paintEvent draws
 * what was stored.
 */
#include "widgets/avatar.h"

#include "context/app_context.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <memory>

namespace {

// The window's one manager for network images.
QNetworkAccessManager& imageNetwork(AppContext& app) {
  const QString tag = QStringLiteral("images");
  DependencyContainer& container = app.container();
  // Made on the first download and kept in the container under the tag, so later avatars of the
  // same app find this one.
  if (!container.isRegistered<QNetworkAccessManager>(tag)) container.put(std::make_shared<QNetworkAccessManager>(), tag);
  return container.find<QNetworkAccessManager>(tag);
}

} // namespace

AvatarSource avatarSource(const QString& avatar) {
  const QString text = avatar.trimmed();
  AvatarSource source;
  if (text.isEmpty()) return source;
  if (text.startsWith(QLatin1String("data:image/"))) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // indexOf gives -1 when there is no comma. In "data:image/png;base64,AAAA" the comma is at 21,
    // so decoding starts at 22.
    if (comma <= 0) return source;
    // With the abort option one stray character fails the whole decoding; by default Qt would skip
    // it and hand on damaged bytes.
    auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return source;
    source.kind = AvatarSource::Kind::data;
    source.bytes = std::move(*decoded);
    return source;
  }
  if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
    const QUrl url(text, QUrl::StrictMode);
    // Only what still reads as http(s) after parsing is asked for.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty()) {
      source.kind = AvatarSource::Kind::network;
      source.url = url;
    }
  }
  return source;
}

AvatarWidget::AvatarWidget(AppContext& app, const QString& avatar, int size, std::optional<double> borderRadius,
                           QWidget* fallback, std::chrono::milliseconds timeout, QWidget* parent)
    : QWidget(parent), m_size(size), m_radius(borderRadius.value_or(size / 2.0)), m_fallback(fallback) {
  setObjectName(QStringLiteral("avatar"));
  setFixedSize(size, size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (m_fallback) {
    layout->addWidget(m_fallback);
    m_fallback->hide();
  }
  const AvatarSource source = avatarSource(avatar);
  // For none and data the state is settled, and stateChanged sent, before the constructor returns;
  // a listener connected afterwards hears of a download's end only.
  switch (source.kind) {
  case AvatarSource::Kind::none:
    showFallback();
    break;
  case AvatarSource::Kind::data: {
    const QImage image = QImage::fromData(source.bytes);
    if (image.isNull()) showFallback();
    else setImage(image);
    break;
  }
  case AvatarSource::Kind::network:
    fetch(app, source.url, timeout);
    break;
  }
}

AvatarWidget::~AvatarWidget() {
  if (!m_reply) return;
  // This cuts the reply's signals to the avatar. The link from destroyed to deleteLater runs the
  // other way, so it stays and frees the reply.
  m_reply->disconnect(this); // its end must not reach an avatar that is going
  m_reply->abort();
}

void AvatarWidget::fetch(AppContext& app, const QUrl& url, std::chrono::milliseconds timeout) {
  QNetworkRequest request(url);
  request.setTransferTimeout(int(timeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply* reply = imageNetwork(app).get(request);
  m_reply = reply;
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
    // abort ends the reply with an error, so the finished handler below shows the fallback.
    if (received > kMaxBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // The reply is still sending this signal, so it is deleted later; m_reply is cleared so that
    // the destructor leaves a finished reply alone.
    reply->deleteLater();
    m_reply = nullptr;
    // Without an HTTP status the attribute is empty and reads as 0, which counts as failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
      showFallback();
      return;
    }
    const QImage image = QImage::fromData(reply->readAll());
    if (image.isNull()) showFallback();
    else setImage(image);
  });
  // The reply goes with the avatar if that goes first.
  connect(this, &QObject::destroyed, reply, &QObject::deleteLater);
}

void AvatarWidget::setImage(const QImage& image) {
  // Cropped to cover the square, at the screen's pixel ratio.
  const qreal ratio = devicePixelRatioF();
  const QSize target = QSize(m_size, m_size) * ratio;
  // Expanding makes both sides reach the target, and the crop takes the middle. With size 40 at
  // ratio 2 the target is 80x80: a 200x100 image becomes 160x80 and is cut from x = 40, y = 0.
  QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect crop((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                   target.height());
  m_image = scaled.copy(crop);
  m_image.setDevicePixelRatio(ratio);
  if (m_fallback) m_fallback->hide();
  setState(State::image);
  update();
}

void AvatarWidget::showFallback() {
  m_image = QImage();
  if (m_fallback) {
    m_fallback->show();
    setState(State::fallback);
  } else {
    setFixedSize(0, 0); // nothing to show
    setState(State::empty);
  }
  update();
}

void AvatarWidget::setState(State state) {
  if (m_state == state) return;
  // Stored before the signal goes out, so a slot that reads the state sees the new one.
  m_state = state;
  emit stateChanged(state);
}

void AvatarWidget::paintEvent(QPaintEvent*) {
  // Without an image the fallback child, if there is one, paints itself.
  if (m_image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
  painter.setClipPath(clip);
  painter.drawImage(QRectF(rect()), m_image);
}

QWidget* buildAvatarWidget(AppContext& app, const QString& avatar, int size, std::optional<double> borderRadius,
                           QWidget* fallback, QWidget* parent) {
  return new AvatarWidget(app, avatar, size, borderRadius, fallback, AvatarWidget::kDefaultTimeout, parent);
}

#include "moc_avatar.cpp"
