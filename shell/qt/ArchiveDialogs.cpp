#include "shell/qt/ArchiveDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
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
    search_->setToolTip("Find the archived pages holding every word, best first");
    boxes->addRow("Filter:", filter_);
    boxes->addRow("Search:", search_);
    layout->addLayout(boxes);
    list_ = new QTreeWidget(this);
    list_->setObjectName("lstPages");
    list_->setColumnCount(4);
    list_->setHeaderLabels({"Title", "Archived", "Address", "Text"});
    list_->setRootIsDecorated(true);
    list_->setToolTip("Double-click or press Enter to read a page offline");
    layout->addWidget(list_, 1);
    count_ = new QLabel(this);
    layout->addWidget(count_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this, [this] { Refresh(); });
    connect(search_, &QLineEdit::textChanged, this, [this] { Refresh(); });
    // a double-click and Enter alike
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { Open(item); });
    resize(900, 480);
    Refresh();
}

void ArchivedPagesDialog::Refresh() {
    list_->clear();
    const std::string query = FromQ(search_->text());
    const std::string filter = FromQ(filter_->text());
    auto row = [](const CatalogueEntry& e, QTreeWidgetItem* item) {
        item->setText(0, ToQ(e.title.empty() ? e.path : e.title));
        item->setText(1, ToQ(ArchivedDate(e.archived)));
        item->setText(2, ToQ(e.address));
        item->setData(0, Qt::UserRole, ToQ(e.path));
    };
    std::size_t shown = 0;
    try {
        if (!query.empty()) {
            // hits first to last by rank, each with its snippet
            for (const SearchHit& h : catalogue_.Search(query)) {
                auto* item = new QTreeWidgetItem(list_);
                row(h.entry, item);
                item->setText(3, ToQ(ShowSnippet(h.snippet, "\u00AB", "\u00BB")));
                item->setToolTip(3, "<p>" +
                                        ToQ(ShowSnippet(h.snippet, "\x01", "\x02"))
                                            .toHtmlEscaped()
                                            .replace('\x01', "<b>")
                                            .replace('\x02', "</b>") +
                                        "</p>");
                ++shown;
            }
        } else {
            QTreeWidgetItem* site = nullptr;
            for (const CatalogueEntry& e : catalogue_.List(filter)) {
                if (!site || site->text(0) != ToQ(e.site)) {
                    site = new QTreeWidgetItem(list_);
                    site->setText(0, ToQ(e.site));
                    site->setExpanded(true);
                }
                row(e, new QTreeWidgetItem(site));
                ++shown;
            }
            list_->expandAll();
        }
        count_->setText(QString("%1 page(s)").arg(shown));
    } catch (const std::exception& e) {
        count_->setText(
            QString::fromStdString(std::string("The catalogue cannot be read: ") + e.what()));
    }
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
