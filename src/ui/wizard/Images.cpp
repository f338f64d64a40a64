#include "ui/wizard/Images.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPixmapCache>

static void InitResourcesOnce() {
  static const bool done = [] {
    Q_INIT_RESOURCE(vorlink);
    Q_INIT_RESOURCE(qt_translations);
    return true;
  }();
  (void)done;
}

void InitWizardResources() { InitResourcesOnce(); }

QPixmap ResourcePixmap(const QString& path) {
  InitResourcesOnce();
  // Every picture of ours is a PNG. Named so, with no guessing, the reader takes Qt's own PNG
  // decoder at once; otherwise the first picture loads every image plug-in (gif, ico, jpeg
  // with its library) only to ask each whether it reads "png", about 1 ms of the start.
  // Read once: the same picture shows on several rows and pages.
  QPixmap pixmap;
  if (QPixmapCache::find(path, &pixmap)) return pixmap;
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  pixmap = QPixmap::fromImage(reader.read());
  QPixmapCache::insert(path, pixmap);
  return pixmap;
}

QPixmap CaptionImage(int index) {
  static const char* const kNames[kCaptionImageCount] = {"Serial", "Info", "Flash", "Load", "PngImage4"};
  if (index < 0 || index >= kCaptionImageCount) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/caption/%1.png").arg(QLatin1String(kNames[index])));
}

QPixmap FileStateImage(int index) {
  return ResourcePixmap(index == 1 ? QStringLiteral(":/images/state/Present.png")
                                   : QStringLiteral(":/images/state/Missing.png"));
}

QPixmap TaskImage(int index) {
  static const char* const kNames[6] = {"WinCE", "WinCEOff", "JTAG", "JTAGOff", "Power", "PowerOff"};
  if (index < 0 || index >= 6) return QPixmap();
  return ResourcePixmap(QStringLiteral(":/images/task/%1.png").arg(QLatin1String(kNames[index])));
}

QIcon ButtonIcon(const char* name) {
  return QIcon(ResourcePixmap(QStringLiteral(":/images/button/%1.png").arg(QLatin1String(name))));
}

QPixmap ProgramImage() { return ResourcePixmap(QStringLiteral(":/images/Program.png")); }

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
  return ResourcePixmap(QStringLiteral(":/images/status/%1.png").arg(QLatin1String(kNames[index])));
}
