/*
 * Builds the help page as a tab widget with three ListPage tabs, each keeping one list a fixed
 * distance below a top band and 4 pixels from the other edges. The notice tab fills its list from
 * the file the notificationLog callback names, once at construction and again on each "刷新" click.
 * The help tab reads the help text file once. The version tab takes its labels and notes from the
 * VersionPage it holds, and its button runs UpgradeNow and then upgradeStarted. Escape is consumed
 * here, and all other keys take the default QWidget path.
 */
#include "client/app/ui/help_page.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/views/ui/text_list.h"
#include "client/link/ui/qt_text.h"
#include "platform/paths.h"

namespace vk {
namespace {

// A child page that keeps a list a fixed distance from its edges.
class ListPage : public QWidget {
 public:
  // `top` is the height of the band above the list, where each tab places its own buttons and
  // labels.
  ListPage(QWidget* parent, int top) : QWidget(parent), top_(top) {}
  // Set by the builder after construction; until it is set, resizing places nothing.
  QWidget* list = nullptr;

 protected:
  // The list is placed at x 4 and y top_, with 4 pixels left to the right and bottom. For example,
  // a 400x300 page with top 32 gives a 392x264 list. The std::max(0, …) keeps the size from going
  // negative when the page is smaller than its margins.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (list) list->setGeometry(4, top_, std::max(0, width() - 8), std::max(0, height() - top_ - 4));
  }

 private:
  int top_;
};

}  // namespace

// Clearing first makes a second call replace the rows rather than append them, which is how a
// refresh works.
void FillRows(QTreeWidget* list, const std::vector<std::string>& rows) {
  list->clear();
  for (const std::string& row : rows) {
    std::string_view text = row;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    new QTreeWidgetItem(list, QStringList{FromGbk(text)});
  }
}

HelpPage::HelpPage(std::function<std::string()> notificationLog, VersionPage version, std::function<void()> upgradeStarted,
                   QWidget* parent)
    : QWidget(parent),
      notificationLog_(std::move(notificationLog)),
      version_(std::move(version)),
      upgradeStarted_(std::move(upgradeStarted)) {
  tabs_ = new QTabWidget(this);
  // The tab titles are taken by index 0 to 2, so the list must hold at least three titles.
  const auto& titles = HelpTabTitles();
  tabs_->addTab(BuildNoticePage(), FromGbk(titles[0]));
  tabs_->addTab(BuildHelpPage(), FromGbk(titles[1]));
  tabs_->addTab(BuildVersionPage(), FromGbk(titles[2]));
  tabs_->setCurrentIndex(0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabs_);
  // Focus given to the page goes to the tab widget, so the tab keys work as soon as the page has
  // focus.
  setFocusProxy(tabs_);
}

QWidget* HelpPage::BuildNoticePage() {
  // The 32-pixel band holds the refresh button, which spans y 4 to 28.
  auto* page = new ListPage(this, 32);
  refresh_ = new QPushButton(QStringLiteral("刷新"), page);
  refresh_->setGeometry(4, 4, 75, 24);
  notices_ = OneColumnList(QStringLiteral("重要信息"), 800, page);
  page->list = notices_;
  connect(refresh_, &QPushButton::clicked, this, [this] { RefreshNotices(); });
  // Fills the list once at construction; later reads happen only through the button or a direct
  // RefreshNotices call.
  RefreshNotices();
  return page;
}

QWidget* HelpPage::BuildHelpPage() {
  auto* page = new ListPage(this, 4);
  help_ = OneColumnList(QStringLiteral("在线帮助"), 800, page);
  page->list = help_;
  FillRows(help_, ReadFileRows(ResolvePath(HelpTextPath())));
  return page;
}

QWidget* HelpPage::BuildVersionPage() {
  // Top area of 48 pixels: the two version labels and the button.
  auto* page = new ListPage(this, 48);
  installed_ = new QLabel(FromGbk(version_.installedLabel()), page);
  latest_ = new QLabel(FromGbk(version_.latestLabel()), page);
  // Issue texts come from the version file: shown as they are.
  installed_->setTextFormat(Qt::PlainText);
  latest_->setTextFormat(Qt::PlainText);
  installed_->setGeometry(8, 4, 200, 18);
  latest_->setGeometry(8, 24, 200, 18);
  upgrade_ = new QPushButton(FromGbk(VersionPage::UpgradeButtonText()), page);
  upgrade_->setGeometry(220, 10, 90, 26);
  // The enabled state is set only here, from CanUpgrade at construction.
  upgrade_->setEnabled(version_.CanUpgrade());
  connect(upgrade_, &QPushButton::clicked, this, [this] {
    // The callback runs only when UpgradeNow reports success and a callback was given.
    if (version_.UpgradeNow() && upgradeStarted_) upgradeStarted_();
  });
  versionNotes_ = OneColumnList(FromGbk(VersionPage::ColumnTitle()), VersionPage::kColumnWidth, page);
  page->list = versionNotes_;
  for (const std::string& line : version_.noteLines())
    new QTreeWidgetItem(versionNotes_, QStringList{FromGbk(line)});
  return page;
}

void HelpPage::RefreshNotices() { FillRows(notices_, ReadFileRows(notificationLog_ ? notificationLog_() : "")); }

void HelpPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // swallowed: Escape does not close the main window from here
    return;
  }
  // QWidget's default handling ignores the key, so it goes on to the parent widget.
  QWidget::keyPressEvent(event);
}

}  // namespace vk
