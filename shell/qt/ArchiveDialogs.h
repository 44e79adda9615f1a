// The reading side of the archive: the catalogue of archived pages with its
// filter and search, and the settings a user changes (home address, archive
// root, proxy).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "shell/qt/Options.h"
#include "siteindex/ArchiveCatalogue.h"

namespace vorlan {

class ArchivedPagesDialog : public QDialog {
    Q_OBJECT
  public:
    ArchivedPagesDialog(QWidget* parent, ArchiveCatalogue& catalogue);

    // Called with the offline copy's full path when a page is opened.
    std::function<void(const std::string& path)> onOpen;

    QLineEdit* filterBox() const { return filter_; }
    QLineEdit* searchBox() const { return search_; }
    QTreeWidget* pages() const { return list_; }
    // Shows the pages for the boxes' texts now.
    void Refresh();

  private:
    void Open(QTreeWidgetItem* item);

    ArchiveCatalogue& catalogue_;
    QLineEdit* filter_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QLabel* count_;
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
