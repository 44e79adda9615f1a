#include "shell/qt/AddressCompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <algorithm>

#include "platform/qt/QtText.h"

namespace vorlan {

namespace {
constexpr int kAddressRole = Qt::UserRole + 1;
}  // namespace

AddressCompleter::AddressCompleter(QLineEdit* box, std::function<ArchiveCatalogue*()> catalogue)
    : QObject(box), box_(box), catalogue_(std::move(catalogue)) {
    model_ = new QStandardItemModel(this);
    completer_ = new QCompleter(model_, this);
    completer_->setObjectName("AddressCompleter");
    // the rows are chosen here; the completer shows them as they are
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setCompletionRole(kAddressRole);
    completer_->setMaxVisibleItems(static_cast<int>(kShown));
    completer_->setWidget(box_);
    // ahead of the completer's own handling of the list's keys
    completer_->popup()->installEventFilter(this);
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::highlighted), this,
            [this](const QModelIndex& i) { box_->setText(i.data(kAddressRole).toString()); });
    // a click on a row (Enter is taken in eventFilter)
    connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& i) {
                box_->setText(i.data(kAddressRole).toString());
                if (onEnter) onEnter();
            });
    pause_.setSingleShot(true);
    pause_.setInterval(kPauseMs);
    connect(&pause_, &QTimer::timeout, this, &AddressCompleter::Update);
    // typed only: an address the program puts in the box suggests nothing
    connect(box_, &QLineEdit::textEdited, this, [this] { pause_.start(); });
    box_->installEventFilter(this);
}

AddressCompleter::~AddressCompleter() = default;

void AddressCompleter::Visited(const std::string& address, const std::string& title) {
    if (address.empty()) return;
    std::erase_if(visited_, [&](const Suggestion& s) { return s.address == address; });
    visited_.push_front({address, title});
    if (visited_.size() > kVisitedKept) visited_.pop_back();
}

std::vector<Suggestion> AddressCompleter::Suggest(const std::string& text) const {
    if (BareAddress(text).size() < 2) return {};
    AddressIndex visited;
    for (const Suggestion& v : visited_) visited.Add(v.address, v.title);
    std::vector<RankedSuggestion> found = visited.Find(text, kShown);
    try {
        ArchiveCatalogue* c = catalogue_ ? catalogue_() : nullptr;
        if (c && (!archivedRead_ || (recount_ && c->Count() != archivedCount_))) {
            archived_.Clear();
            for (const CatalogueEntry& e : c->List()) archived_.Add(e.address, e.title);
            archivedCount_ = archived_.size();
            archivedRead_ = true;
        }
        recount_ = false;
    } catch (const std::exception&) {
        // no suggestions from a catalogue that cannot be read
    }
    for (RankedSuggestion& r : archived_.Find(text, kShown)) found.push_back(std::move(r));
    // the visited before the archived of the same rank
    std::stable_sort(
        found.begin(), found.end(),
        [](const RankedSuggestion& a, const RankedSuggestion& b) { return a.rank < b.rank; });
    std::vector<Suggestion> out;
    for (RankedSuggestion& r : found) {
        if (std::any_of(out.begin(), out.end(),
                        [&](const Suggestion& s) { return s.address == r.page.address; }))
            continue;
        out.push_back(std::move(r.page));
        if (out.size() == kShown) break;
    }
    return out;
}

void AddressCompleter::Update() {
    pause_.stop();
    model_->clear();
    for (const Suggestion& s : Suggest(FromQ(box_->text()))) {
        auto* row = new QStandardItem(s.title.empty() ? ToQ(s.address)
                                                      : ToQ(s.title + "  \u2014  " + s.address));
        row->setData(ToQ(s.address), kAddressRole);
        row->setToolTip(ToQ(s.address));
        model_->appendRow(row);
    }
    if (model_->rowCount() == 0 || !box_->hasFocus()) {
        completer_->popup()->hide();
        return;
    }
    completer_->complete();
}

bool AddressCompleter::eventFilter(QObject* o, QEvent* e) {
    if (o == box_ && e->type() == QEvent::FocusIn) recount_ = true;
    if (o == completer_->popup() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // as Enter in the box: once, with the row taken if one is
            const QModelIndex i = completer_->popup()->currentIndex();
            if (i.isValid()) box_->setText(i.data(kAddressRole).toString());
            completer_->popup()->hide();
            if (onEnter) onEnter();
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

}  // namespace vorlan
