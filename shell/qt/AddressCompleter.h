// Suggestions under the address box as it is typed in, as a browser's address
// bar offers them: the pages visited in this run and the archive's pages
// whose address or title holds the text, each by title and address. The
// catalogue is read once, not at every key.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "siteindex/AddressIndex.h"
#include "siteindex/ArchiveCatalogue.h"

class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace vorlan {

class AddressCompleter : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t kShown = 8;
    static constexpr std::size_t kVisitedKept = 200;
    // How long typing pauses before the suggestions are looked up.
    static constexpr int kPauseMs = 120;

    // catalogue: the archive's, null when there is none.
    AddressCompleter(QLineEdit* box, std::function<ArchiveCatalogue*()> catalogue);
    ~AddressCompleter() override;

    void Visited(const std::string& address, const std::string& title);
    // Best first: addresses that begin with the text (scheme and "www."
    // aside), then those that hold it, then titles; the pages visited before
    // the archive's; at most kShown, none for fewer than 2 characters.
    std::vector<Suggestion> Suggest(const std::string& text) const;

    // A suggestion taken (Enter or a click), or Enter in the list with none
    // taken: the box holds the address to go to, as after Enter in it.
    std::function<void()> onEnter;
    QCompleter* completer() const { return completer_; }
    // Looks the suggestions for the box's text up now and shows them.
    void Update();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    QLineEdit* box_;
    std::function<ArchiveCatalogue*()> catalogue_;
    QCompleter* completer_;
    QStandardItemModel* model_;
    QTimer pause_;
    std::deque<Suggestion> visited_;  // newest first
    // The catalogue's pages, read once when first wanted, and again when
    // the box is entered after the catalogue has changed.
    mutable AddressIndex archived_;
    mutable bool archivedRead_ = false;
    mutable bool recount_ = false;
    mutable std::size_t archivedCount_ = 0;
};

}  // namespace vorlan
