#include "sheet_picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace vantor {

bool QtSheetPicture::saveJpeg(const std::string& path) {
  if (path.empty()) return false;
  const QString target = QString::fromStdString(path);
  // QSaveFile writes a temporary file in the target's folder and renames it
  // over the target on commit; nothing is replaced when writing fails.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "jpg");
  writer.setQuality(50);
  if (!writer.write(canvas_.image().convertToFormat(QImage::Format_RGB32))) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace vantor
