#include "shell/qt/ArchiveDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "platform/qt/QtText.h"
#include "platform/store/cRegistry.h"
#include "shell/qt/App.h"

namespace vorlan {

ArchivedPagesDialog::ArchivedPagesDialog(QWidget* parent, ArchiveCatalogue& catalogue)
    : QDialog(parent), catalogue_(catalogue) {
    setWindowTitle("Archived Pages");
    setObjectName("ArchivedPages");
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QFormLayout;
    filter_ = new QLineEdit(this);
    filter_->setObjectName("txtFilter");
    filter_->setPlaceholderText("part of a title, address or site");
    filter_->setToolTip("Show the pages whose title, address or site holds this text");
    search_ = new QLineEdit(this);
    search_->setObjectName("txtSearch");
    search_->setPlaceholderText("words or \"a phrase\" in the pages' text");
    search_->setToolTip("Find the archived pages holding every word, best first (Enter)");
    boxes->addRow("Filter:", filter_);
    boxes->addRow("Search:", search_);
    layout->addLayout(boxes);
    empty_ = new QLabel(
        "Nothing is archived yet. To fill the archive, type a page's address in the address "
        "box and press Enter: that page and every page opened from it are archived. Or "
        "archive without a window: webvorlan --archive ADDRESS, with --follow N to take the "
        "site's pages N links deep.",
        this);
    empty_->setObjectName("lblEmptyArchive");
    empty_->setWordWrap(true);
    empty_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    empty_->hide();
    layout->addWidget(empty_);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lstPages");
    list_->setColumnCount(4);
    list_->setHeaderLabels({"Title", "Archived", "Address", "Text"});
    list_->setRootIsDecorated(true);
    list_->setToolTip("Double-click or press Enter to read a page offline");
    // sorted here, over every row found, not only the rows shown
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list_->header()->setToolTip("Click a column to sort by it; again for the other way");
    layout->addWidget(list_, 1);
    auto* foot = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setObjectName("lblCount");
    more_ = new QPushButton("Show more", this);
    more_->setObjectName("cmdShowMore");
    more_->setAutoDefault(false);
    more_->setToolTip(QString("Show %1 more pages").arg(kRowsAtATime));
    foot->addWidget(count_, 1);
    foot->addWidget(more_);
    layout->addLayout(foot);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_ = buttons->button(QDialogButtonBox::Close);
    close_->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(more_, &QPushButton::clicked, this, [this] { ShowMore(); });
    connect(filter_, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { Refresh(); });
    // Enter in a box runs its query; it neither closes the dialog nor opens a page
    filter_->installEventFilter(this);
    search_->installEventFilter(this);
    connect(list_->header(), &QHeaderView::sortIndicatorChanged, this, [this] {
        Sort();
        Show();
    });
    // a double-click and Enter alike
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { Open(item); });
    FitScreen();
    Refresh();
}

void ArchivedPagesDialog::FitScreen() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 900, 480);
    // room for the frame a window manager adds
    const QSize wanted(std::min(std::max(900, free.width() * 3 / 5), free.width() - 40),
                       std::min(std::max(480, free.height() * 3 / 5), free.height() - 60));
    setMaximumSize(free.size());
    resize(wanted.expandedTo(minimumSizeHint()).boundedTo(free.size()));
}

bool ArchivedPagesDialog::eventFilter(QObject* o, QEvent* e) {
    if ((o == filter_ || o == search_) && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Refresh();
            return true;
        }
        if (key == Qt::Key_Down && list_->topLevelItemCount() > 0) {
            list_->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void ArchivedPagesDialog::Query(int searchLimit) {
    rows_.clear();
    failure_.clear();
    const std::string query = FromQ(search_->text());
    const std::string filter = FromQ(filter_->text());
    searching_ = !query.empty();
    try {
        if (searching_) {
            searchLimit_ = searchLimit;
            rows_ = catalogue_.Search(query, searchLimit);
            allCounted_ = rows_.size() < static_cast<std::size_t>(searchLimit);
        } else {
            for (CatalogueEntry& e : catalogue_.List(filter)) rows_.push_back({std::move(e), ""});
            allCounted_ = true;
        }
    } catch (const std::exception& e) {
        rows_.clear();
        failure_ = std::string("The catalogue cannot be read: ") + e.what();
    }
}

void ArchivedPagesDialog::Refresh() {
    shown_ = kRowsAtATime;
    Query(kHitsCounted);
    Sort();
    Show();
}

void ArchivedPagesDialog::ShowMore() {
    shown_ += kRowsAtATime;
    if (searching_ && !allCounted_ && shown_ > rows_.size()) {
        Query(searchLimit_ * 2);
        Sort();
    }
    Show();
}

void ArchivedPagesDialog::Sort() {
    order_.resize(rows_.size());
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k] = k;
    const int column = list_->header()->sortIndicatorSection();
    const bool down = list_->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    // the Text column, or none: by rank (a search), or by site and newest
    // first (the list), as the catalogue gave them
    if (column < 0 || column > 2) {
        if (column == 3 && down) std::reverse(order_.begin(), order_.end());
        return;
    }
    std::vector<QString> keys(rows_.size());
    if (column != 1)
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            const CatalogueEntry& e = rows_[k].entry;
            keys[k] = ToQ(column == 2 ? e.address : e.title.empty() ? e.path : e.title).toLower();
        }
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
        const CatalogueEntry& x = rows_[a].entry;
        const CatalogueEntry& y = rows_[b].entry;
        // the list keeps each site's pages together, the sites in name order
        if (!searching_ && x.site != y.site) return x.site < y.site;
        if (column == 1) return down ? x.archived > y.archived : x.archived < y.archived;
        const int c = QString::localeAwareCompare(keys[a], keys[b]);
        return down ? c > 0 : c < 0;
    });
}

void ArchivedPagesDialog::Show() {
    list_->clear();
    auto row = [](const CatalogueEntry& e, QTreeWidgetItem* item) {
        item->setText(0, ToQ(e.title.empty() ? e.path : e.title));
        item->setText(1, ToQ(ArchivedDate(e.archived)));
        item->setText(2, ToQ(e.address));
        item->setData(0, Qt::UserRole, ToQ(e.path));
    };
    const std::size_t shown = std::min(shown_, rows_.size());
    list_->setRootIsDecorated(!searching_);  // a search's hits stand by themselves
    QTreeWidgetItem* site = nullptr;
    for (std::size_t k = 0; k < shown; ++k) {
        const SearchHit& h = rows_[order_[k]];
        if (searching_) {
            // hits first to last by rank, each with its snippet
            auto* item = new QTreeWidgetItem(list_);
            row(h.entry, item);
            item->setText(3, ToQ(ShowSnippet(h.snippet, "\u00AB", "\u00BB")));
            item->setToolTip(3, "<p>" +
                                    ToQ(ShowSnippet(h.snippet, "\x01", "\x02"))
                                        .toHtmlEscaped()
                                        .replace('\x01', "<b>")
                                        .replace('\x02', "</b>") +
                                    "</p>");
            continue;
        }
        if (!site || site->text(0) != ToQ(h.entry.site)) {
            site = new QTreeWidgetItem(list_);
            site->setText(0, ToQ(h.entry.site));
            site->setExpanded(true);
        }
        row(h.entry, new QTreeWidgetItem(site));
    }
    list_->expandAll();
    const bool empty =
        failure_.empty() && rows_.empty() && filter_->text().isEmpty() && search_->text().isEmpty();
    empty_->setVisible(empty);
    if (!failure_.empty())
        count_->setText(ToQ(failure_));
    else if (shown == rows_.size() && allCounted_)
        count_->setText(rows_.size() == 1 ? QString("1 page") : QString("%1 pages").arg(shown));
    else
        count_->setText(allCounted_ ? QString("%1 of %2").arg(shown).arg(rows_.size())
                                    : QString("%1 of %2 or more").arg(shown).arg(rows_.size()));
    more_->setVisible(shown < rows_.size() || !allCounted_);
    list_->resizeColumnToContents(1);
    list_->setColumnWidth(0, std::max(list_->columnWidth(0), 300));
    list_->setColumnWidth(2, std::max(list_->columnWidth(2), 240));
    if (QTreeWidgetItem* first = list_->topLevelItem(0))
        list_->setCurrentItem(first->childCount() ? first->child(0) : first);
}

void ArchivedPagesDialog::Open(QTreeWidgetItem* item) {
    const QString path = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (path.isEmpty()) return;  // a site's heading
    if (onOpen) onOpen(catalogue_.root() + FromQ(path));
    accept();
}

SettingsDialog::SettingsDialog(QWidget* parent, std::string store, const StoredSettings& current)
    : QDialog(parent), store_(std::move(store)) {
    setWindowTitle("Settings");
    setObjectName("Settings");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    home_ = new QLineEdit(ToQ(current.home), this);
    home_->setObjectName("txtHome");
    home_->setToolTip("The site's address shown in the address box at start");
    root_ = new QLineEdit(ToQ(current.archiveRoot), this);
    root_->setObjectName("txtArchiveRoot");
    root_->setToolTip("The folder the archive is kept in");
    proxy_ = new QLineEdit(ToQ(current.proxy), this);
    proxy_->setObjectName("txtProxy");
    proxy_->setToolTip("The proxy pages are read through, empty for none");
    form->addRow("Home address:", home_);
    form->addRow("Archive root:", root_);
    form->addRow("Proxy:", proxy_);
    layout->addLayout(form);
    error_ = new QLabel(this);
    error_->setObjectName("lblRefusal");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #a00000;");
    layout->addWidget(error_);
    layout->addWidget(new QLabel("Changes take effect when Web Vorlan starts again.", this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(560, 0);
}

void SettingsDialog::accept() {
    const std::string home = FromQ(home_->text().trimmed());
    const std::string root = FromQ(root_->text().trimmed());
    const std::string proxy = FromQ(proxy_->text().trimmed());
    refusal_ = CheckHomeAddress(home);
    if (refusal_.empty()) refusal_ = CheckArchiveRoot(root);
    if (refusal_.empty()) refusal_ = CheckProxy(proxy);
    if (refusal_.empty()) {
        try {
            cRegistry reg(store_);
            reg.ClassKey = HKEY_CURRENT_USER;
            reg.SectionKey = kSettingsKey;
            reg.ValueType = REG_SZ;
            reg.Plain = true;
            for (const auto& [name, value] :
                 {std::pair<const char*, std::string>{"Home Address", home},
                  {"Archive Root", root},
                  {"Proxy", proxy}}) {
                reg.ValueKey = name;
                reg.SetValue(value);
            }
        } catch (const RegistryError& e) {
            refusal_ = std::string("The settings cannot be stored: ") + e.what();
        }
    }
    error_->setText(ToQ(refusal_));
    if (refusal_.empty()) QDialog::accept();
}

}  // namespace vorlan
