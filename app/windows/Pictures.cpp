#include "windows/Pictures.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <tuple>

// The pictures live in a static library, whose resources are linked in only
// when something refers to them.
static void initialisePictureResources()
{
    Q_INIT_RESOURCE(zorbi);
}

namespace zorbi::pictures {

namespace {

// Source name -> SVG resource.
QString resourceFor(const QString& name)
{
    static const bool initialised = (initialisePictureResources(), true);
    Q_UNUSED(initialised);
    static const QHash<QString, QString> fixed = {
        {"imgConnectOn", "connect_on"}, {"imgConnectOff", "connect_off"},
        {"imgMicOn", "mic_on"},         {"imgMicOff", "mic_off"},
        {"imgLEDMicNo", "mic_none"},    {"imgCamOn", "cam_on"},
        {"imgCamOff", "cam_off"},       {"imgLEDCamNo", "cam_none"},
        {"imgSpkOn", "spk_on"},         {"imgSpkOff", "spk_off"},
        {"imgLEDSpkNo", "spk_none"},    {"imgNumOff", "digit_off"},
        {"imgColonOn", "colon_on"},     {"imgColonOff", "colon_off"},
        {"imgZorbiLogo", "logo"},       {"Zorbi", "zorbi"},
        {"Toolbar1(1)", "tool_call"},   {"Toolbar1(2)", "tool_hangup"},
        {"Toolbar1(4)", "tool_chat"},   {"Toolbar1(5)", "tool_self"},
        {"Toolbar1(7)", "tool_video"},  {"Toolbar1(8)", "tool_audio"},
    };
    if (auto it = fixed.find(name); it != fixed.end())
        return ":/pictures/" + *it + ".svg";

    static const QRegularExpression element(R"(^(imgLEDNum|imgRmcLED)\((\d)\)$)");
    const auto match = element.match(name);
    if (!match.hasMatch())
        return {};
    const int index = match.captured(2).toInt();
    if (match.captured(1) == "imgLEDNum")
        return QString(":/pictures/digit_%1.svg").arg(index);
    if (index <= 5)
        return QString(":/pictures/rmc_%1.svg").arg(index);
    return {};
}

QSvgRenderer* rendererFor(const QString& resource)
{
    // One renderer per picture for the whole run: the pictures never change.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    auto& renderer = cache[resource];
    if (!renderer)
        renderer = std::make_unique<QSvgRenderer>(resource);
    return renderer->isValid() ? renderer.get() : nullptr;
}

QPixmap draw(const QString& name, QSize pixels, qreal devicePixelRatio)
{
    const QString resource = resourceFor(name);
    QSvgRenderer* renderer = resource.isEmpty() ? nullptr : rendererFor(resource);
    if (!renderer || pixels.isEmpty())
        return {};
    QPixmap pm(pixels * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return pm;
}

}  // namespace

QPixmap render(const QString& name, QSize pixels, qreal devicePixelRatio)
{
    // Drawn once per name, size and pixel ratio: the call timer's colon and
    // digits come back every second, and drawing a picture is dear. The
    // pictures and the sizes they are shown at are few. Kept as images,
    // which may outlive the application object.
    using Key = std::tuple<QString, int, int, qreal>;
    static std::map<Key, QImage> drawn;
    const Key key{name, pixels.width(), pixels.height(), devicePixelRatio};
    if (const auto it = drawn.find(key); it != drawn.end()) {
        QPixmap copy = QPixmap::fromImage(it->second);
        copy.setDevicePixelRatio(devicePixelRatio);
        return copy;
    }
    QPixmap pm = draw(name, pixels, devicePixelRatio);
    if (!pm.isNull())
        drawn.emplace(key, pm.toImage());
    return pm;
}

QIcon icon(const QString& name)
{
    const QString resource = resourceFor(name);
    return resource.isEmpty() ? QIcon() : QIcon(resource);
}

QIcon programIcon()
{
    return icon("Zorbi");
}

void show(QLabel* indicator, const QString& name)
{
    indicator->setPixmap(render(name, indicator->size(), indicator->devicePixelRatioF()));
    indicator->setProperty("picture", name);
}

QString shownBy(const QLabel* indicator)
{
    return indicator->property("picture").toString();
}

}  // namespace zorbi::pictures
