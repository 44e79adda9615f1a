// The reading side of the archive: the catalogue of archived pages with its
// filter and search, and the settings a user changes (home address, archive
// root, proxy).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "shell/qt/Options.h"
#include "siteindex/ArchiveCatalogue.h"

namespace vorlan {

class ArchivedPagesDialog : public QDialog {
    Q_OBJECT
  public:
    // Rows shown at first, and added by each "Show more".
    static constexpr std::size_t kRowsAtATime = 50;
    // Hits a search counts at first; more are asked for as they are shown.
    static constexpr int kHitsCounted = 1000;

    ArchivedPagesDialog(QWidget* parent, ArchiveCatalogue& catalogue);

    // Called with the offline copy's full path when a page is opened.
    std::function<void(const std::string& path)> onOpen;

    QLineEdit* filterBox() const { return filter_; }
    QLineEdit* searchBox() const { return search_; }
    QTreeWidget* pages() const { return list_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* showMoreButton() const { return more_; }
    // How to fill the archive, shown while it is empty.
    QLabel* emptyNote() const { return empty_; }
    QPushButton* closeButton() const { return close_; }
    // Shows the pages for the boxes' texts now.
    void Refresh();
    // Shows kRowsAtATime rows more.
    void ShowMore();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void Open(QTreeWidgetItem* item);
    // Asks the catalogue for the boxes' texts; searchLimit: hits to count.
    void Query(int searchLimit);
    // Fills the list with the first `shown_` rows in the order chosen.
    void Show();
    void Sort();
    // Within the screen the parent is on.
    void FitScreen();

    ArchiveCatalogue& catalogue_;
    QLineEdit* filter_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QLabel* count_;
    QLabel* empty_;
    QPushButton* more_;
    QPushButton* close_;
    bool searching_ = false;
    std::vector<SearchHit> rows_;     // as the catalogue gave them; the list's without snippets
    std::vector<std::size_t> order_;  // of rows_, as the list is sorted
    bool allCounted_ = true;          // rows_ holds every match
    int searchLimit_ = kHitsCounted;
    std::size_t shown_ = kRowsAtATime;
    std::string failure_;  // why the catalogue could not be read
};

struct StoredSettings {
    std::string home, archiveRoot, proxy;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    SettingsDialog(QWidget* parent, std::string store, const StoredSettings& current);

    QLineEdit* homeBox() const { return home_; }
    QLineEdit* archiveRootBox() const { return root_; }
    QLineEdit* proxyBox() const { return proxy_; }
    // Why the last OK was refused; empty when it was taken.
    std::string refusal() const { return refusal_; }

    void accept() override;

  private:
    std::string store_;
    QLineEdit* home_;
    QLineEdit* root_;
    QLineEdit* proxy_;
    QLabel* error_;
    std::string refusal_;
};

// "2026-12-22 05:10", local time.
std::string ArchivedDate(std::int64_t seconds);

}  // namespace vorlan
