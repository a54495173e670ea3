#include "refitter/refitter_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "platform/gbk.h"
#include "platform/named_lock.h"

namespace refitter {

QString WindowCaption() { return QStringLiteral("Tessaron期货网上交易客户端自动升级系统"); }
QString RefusalText() { return QStringLiteral("客户端自动升级程序，同时只能运行一个进程实例！"); }

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    // An upward arrow: the upgrade.
    const qreal s = size;
    QPolygonF arrow({{s * 0.5, s * 0.15}, {s * 0.82, s * 0.5}, {s * 0.62, s * 0.5}, {s * 0.62, s * 0.85},
                     {s * 0.38, s * 0.85}, {s * 0.38, s * 0.5}, {s * 0.18, s * 0.5}});
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

RefitterDialog::RefitterDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(WindowCaption());
  setWindowIcon(ProgramIcon());
  // Dialog units: a quarter of the average character width, an eighth of
  // the character height of the dialog's font.
  const QFontMetrics fm(font());
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double baseX = fm.horizontalAdvance(alphabet) / 52.0;
  const double baseY = fm.height();
  resize(qRound(kWidthUnits * baseX / 4.0), qRound(kHeightUnits * baseY / 8.0));
}

void RefitterDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape rejects
}

int RunRefitter() {
  vk::LockError error;
  auto lock = vk::NamedLock::Create(kLockName, &error);
  if (!lock) {
    // Another copy running, or no lock can be had at all: say which.
    const QString text = error.held ? RefusalText() : QString::fromStdString(vk::GbkToUtf8(error.text));
    QMessageBox box(error.held ? QMessageBox::Information : QMessageBox::Critical, WindowCaption(), text,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowIcon(ProgramIcon());
    box.exec();
    return 1;
  }
  RefitterDialog dialog;
  dialog.exec();
  return 0;  // the lock is released as it goes out of scope
}

void ArmTestAutoClose() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("REFITTER_TEST_CLOSE_AFTER_MS", &ok);
  if (!ok || ms < 0) return;
  QTimer::singleShot(ms, qApp, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
}

}  // namespace refitter
