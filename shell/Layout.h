// The main window's design places and its resize rules, in twips (1/1440
// inch); the window converts them at the screen's logical resolution.
#pragma once

#include <algorithm>

namespace vorlan {

struct TwipRect {
    int left = 0, top = 0, width = 0, height = 0;
};

struct Form1Layout {
    int windowWidth = 14880, windowHeight = 7650;
    TwipRect Toolbar1{0, 6645, 14880, 630};
    // the next seven lie on Toolbar1, placed relative to it
    TwipRect lblStatus{120, 300, 3975, 285};
    TwipRect ProgressBar1{0, 0, 14655, 160};
    TwipRect WebBrowser2{14520, 240, 255, 255};
    TwipRect txtURL{5640, 240, 6855, 285};
    TwipRect cmdSave{13800, 240, 615, 255};
    TwipRect cmdBack{13200, 240, 495, 255};
    TwipRect cmdRefresh{12600, 240, 495, 255};
    TwipRect WebBrowser1{0, 0, 14895, 6495};
    TwipRect StatusBar{0, 7275, 14880, 375};

    // The rules for a window of the given outer size; a minimised window is
    // not laid out, and a size that would come out negative is skipped.
    void Resize(int width, int height, bool minimized);
    static constexpr int kStatusWidth = 3975;
};

struct DialogLayout {
    static constexpr TwipRect Filters{0, 0, 2025, 780};
    static constexpr TwipRect Check1{120, 240, 2295, 255};
    static constexpr TwipRect About{0, 0, 2670, 1380};
    static constexpr TwipRect AboutTitle{360, 240, 2055, 375};
    static constexpr TwipRect AboutVersion{960, 720, 1095, 375};
};

inline void Form1Layout::Resize(int width, int height, bool minimized) {
    if (minimized) return;
    windowWidth = width;
    windowHeight = height;
    WebBrowser1.left = 50;
    ProgressBar1.left = 50;
    auto size = [](int& field, int value) {
        if (value >= 0) field = value;
    };
    size(WebBrowser1.width, width - 240);
    size(ProgressBar1.width, WebBrowser1.width - 280);
    size(WebBrowser1.height, height - 1760);
    WebBrowser2.left = width - 480;
    cmdSave.left = width - 1200;
    cmdBack.left = width - 1800;
    cmdRefresh.left = width - 2400;
    txtURL.left = width - 9460;
    // A narrow window would put the address box over the status text.
    size(lblStatus.width, std::min(kStatusWidth, txtURL.left - lblStatus.left - 60));
}

}  // namespace vorlan
