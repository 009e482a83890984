#include "ui/directory_list_box.h"

#include "runtime/io_error.h"
#include "runtime/current_folder.h"
#include "ui/error_box.h"
#include "ui/focus_rect.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ItemHeight = 16;
constexpr int IndentStep = 4;
constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;

// Each entry is indented by its depth, so the path reads as a staircase
// down to the current folder with its subfolders one step further in.
class IndentDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    QStyleOptionViewItem shifted = option;
    const int indent = 2 + index.data(LevelRole).toInt() * IndentStep;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    shifted.rect.setLeft(option.rect.left() + indent);
    // The style marks the focused entry in the highlight colour, unseen on
    // a highlighted entry; the dotted frame around the whole entry is seen
    // on either.
    shifted.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, shifted, index);
    if (ShowsFocus(option)) {
      // Around the part in view: an entry wider than the list goes on
      // past its edge.
      QRect frame = option.rect;
      if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        frame &= QRect(QPoint(0, frame.top()), QSize(view->viewport()->width(), frame.height()));
      DrawFocusRect(*painter, frame, option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += 2 + index.data(LevelRole).toInt() * IndentStep;
    size.setHeight(ItemHeight);
    return size;
  }
};

// The list must show some folder: one whose working folder has been removed
// starts at the root.
std::string WorkingFolder()
{
  try {
    return melvanta::CurrentFolder();
  } catch (const melvanta::IoError&) {
    return "/";
  }
}

bool IsFolder(const std::string& parent, const dirent& entry)
{
  if (entry.d_type == DT_DIR)
    return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
    return false;
  // A link to a folder is shown: the user may go where it points.
  struct stat info;
  const std::string path = (parent == "/" ? parent : parent + '/') + entry.d_name;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The visible subfolders, in the order a person looks for them.
std::vector<QByteArray> Subfolders(const std::string& folder)
{
  std::vector<QByteArray> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir)
    return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] != '.' && IsFolder(folder, *entry))
      names.emplace_back(entry->d_name);
  }
  // Without regard to case, whatever the locale, so that "Music" and "music"
  // sit together.
  std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
    const int byName = QFile::decodeName(a).compare(QFile::decodeName(b), Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a < b;
  });
  return names;
}

} // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent), directory_(WorkingFolder())
{
  setItemDelegate(new IndentDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  Fill();
}

void DirectoryListBox::SetDirectory(const std::string& path)
{
  if (::chdir(path.c_str()) != 0)
    throw melvanta::IoError::FromErrno(errno);
  // Read back, as the system names it: no "..", no doubled '/', links resolved.
  directory_ = WorkingFolder();
  Fill();
  emit DirectoryChanged();
}

std::string DirectoryListBox::ItemPath(int row) const
{
  const QListWidgetItem* entry = item(row);
  return entry ? entry->data(PathRole).toByteArray().toStdString() : std::string();
}

void DirectoryListBox::Fill()
{
  clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [&](const QIcon& icon, const QByteArray& name, const std::string& path, int level) {
    auto* entry = new QListWidgetItem(icon, QFile::decodeName(name), this);
    entry->setData(PathRole, QByteArray::fromStdString(path));
    entry->setData(LevelRole, level);
  };

  add(open, "/", "/", 0);
  int level = 0;
  for (std::size_t start = 1; start < directory_.size();) {
    std::size_t end = directory_.find('/', start);
    if (end == std::string::npos)
      end = directory_.size();
    add(open, QByteArray::fromStdString(directory_.substr(start, end - start)), directory_.substr(0, end), ++level);
    start = end + 1;
  }
  const int current = count() - 1;
  const std::string prefix = directory_ == "/" ? directory_ : directory_ + '/';
  for (const QByteArray& name : Subfolders(directory_))
    add(closed, name, prefix + name.toStdString(), level + 1);

  setCurrentRow(current);
  ShowCurrent();
}

void DirectoryListBox::ShowCurrent()
{
  // From the top, so that as much of the path as fits stays in view.
  scrollToTop();
  if (currentItem() != nullptr)
    scrollToItem(currentItem());
}

void DirectoryListBox::resizeEvent(QResizeEvent* event)
{
  QListWidget::resizeEvent(event);
  ShowCurrent();
}

void DirectoryListBox::OpenItem(int row)
{
  if (row >= 0 && row < count())
    SetDirectory(ItemPath(row));
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
  QListWidget::mouseDoubleClickEvent(event);
  if (itemAt(event->position().toPoint()) == nullptr)
    return;
  const int row = currentRow();
  RunGuarded([&] { OpenItem(row); });
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event)
{
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QListWidget::keyPressEvent(event);
    return;
  }
  const int row = currentRow();
  RunGuarded([&] { OpenItem(row); });
}
