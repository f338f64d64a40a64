#include "ui/wizard/Images.h"

#include <QIconEngine>
#include <QImage>
#include <QPixmapCache>
#include <QResource>
#include <cstring>

static void InitResourcesOnce() {
  static const bool done = [] {
    Q_INIT_RESOURCE(vorlink);
    Q_INIT_RESOURCE(qt_translations);
    return true;
  }();
  (void)done;
}

void InitWizardResources() { InitResourcesOnce(); }

namespace {

// A Netpbm PAM file of 8-bit RGBA, as resources/render-png writes the pictures; a null
// image for anything else.
QImage ReadPam(const QByteArray& data) {
  static const QByteArray kEnd = QByteArrayLiteral("ENDHDR\n");
  const qsizetype end = data.indexOf(kEnd);
  if (!data.startsWith("P7\n") || end < 0) return QImage();
  int width = 0;
  int height = 0;
  int depth = 0;
  int maxValue = 0;
  for (const QByteArray& line : data.left(end).split('\n')) {
    const QList<QByteArray> field = line.split(' ');
    if (field.size() != 2) continue;
    if (field[0] == "WIDTH") width = field[1].toInt();
    if (field[0] == "HEIGHT") height = field[1].toInt();
    if (field[0] == "DEPTH") depth = field[1].toInt();
    if (field[0] == "MAXVAL") maxValue = field[1].toInt();
  }
  const qsizetype pixels = end + kEnd.size();
  const qsizetype rowBytes = qsizetype(width) * 4;
  if (depth != 4 || maxValue != 255 || width <= 0 || height <= 0 || data.size() - pixels < rowBytes * height)
    return QImage();
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), data.constData() + pixels + rowBytes * y, static_cast<size_t>(rowBytes));
  return image;
}

}  // namespace

QPixmap ResourcePixmap(const QString& path) {
  InitResourcesOnce();
  // Read once: the same picture shows on several rows and pages.
  QPixmap pixmap;
  if (QPixmapCache::find(path, &pixmap)) return pixmap;
  // The pictures are PAM files stored uncompressed, read where they lie: no PNG decoder and
  // none of Qt's image plug-ins, whose first use costs about 0.5 ms before the window shows.
  pixmap = QPixmap::fromImage(ReadPam(QResource(path).uncompressedData()));
  if (!pixmap.isNull()) QPixmapCache::insert(path, pixmap);
  return pixmap;
}

QPixmap CaptionImage(int index) {
  static const char* const kNames[kCaptionImageCount] = {"Serial", "Info", "Flash", "Load", "PngImage4"};
  if (index < 0 || index >= kCaptionImageCount) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/caption/%1").arg(QLatin1String(kNames[index])));
}

QPixmap FileStateImage(int index) {
  return ResourcePixmap(index == 1 ? QStringLiteral(":/images/state/Present")
                                   : QStringLiteral(":/images/state/Missing"));
}

QPixmap TaskImage(int index) {
  static const char* const kNames[6] = {"WinCE", "WinCEOff", "JTAG", "JTAGOff", "Power", "PowerOff"};
  if (index < 0 || index >= 6) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/task/%1").arg(QLatin1String(kNames[index])));
}

QIcon ButtonIcon(const char* name) {
  return QIcon(ResourcePixmap(QStringLiteral(":/images/button/%1").arg(QLatin1String(name))));
}

QPixmap ProgramImage() { return ResourcePixmap(QStringLiteral(":/images/Program")); }

namespace {

// The program's picture as an icon that is read when first drawn: a window system that
// shows no window icons (Qt's offscreen platform) never reads it.
class TProgramIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  QIconEngine* clone() const override { return new TProgramIconEngine(*this); }

 private:
  const QIcon& Icon() {
    if (Loaded.isNull()) Loaded = QIcon(ProgramImage());
    return Loaded;
  }
  QIcon Loaded;
};

}  // namespace

QIcon ProgramIcon() { return QIcon(new TProgramIconEngine); }

QPixmap StatusImage(int index) {
  static const char* const kNames[] = {"Busy", "Failed", "Warning", "Done"};
  if (index < 0 || index >= 4) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/status/%1").arg(QLatin1String(kNames[index])));
}
