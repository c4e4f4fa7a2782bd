/*
 * Decoded pieces are counted one at a time by add(), and lines() turns the counts into text
 * without changing them, so it can be called at any point. Marks, garbage and cut frames are
 * counted and done with first; just whole frames are split into words and looked at for reads,
 * replies and page changes. Reads wait in pending_ until data with the same command and address
 * arrives, so pieces must be added in the order of the line.
 */
#include "tools/line-decode/summary.h"

#include "tools/line-decode/line_decode.h"
#include "tools/panel-emulator/dgus_frames.h"
#include "tools/screen-map/frame_words.h"

#include <algorithm>
#include <cstdio>

namespace linedecode {

namespace {

using screenmap::FrameKind;

// Pages listed before the rest are only counted.
constexpr size_t kPagesListed = 40;

std::string ms(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", value);
    return text;
}

}  // namespace

void Summary::add(const Decoded& d)
{
    if (d.mark) {
        if (d.mark_word == DWIN_CAPTURE_LINE_LOST_WORD) ++lost_;
        else ++back_;
        return;
    }
    if (d.kind == Piece::Kind::Garbage) {
        ++garbage_;
        garbage_bytes_ += d.bytes.size();
        return;
    }
    if (d.kind == Piece::Kind::Cut) {
        ++cut_;
        return;
    }
    const screenmap::FrameWords f = screenmap::read_frame_words(d.bytes.data(), d.bytes.size(), d.dir);
    ++frames_;
    ++directions_[d.dir];
    ++kinds_[screenmap::frame_kind_name(f.kind)];
    // A page seen again right after itself is not listed twice, so 1, 1, 2, 1 gives 1, 2, 1. Both
    // the jump the controller writes and the current page the panel reports come here.
    const auto page = [&](unsigned p) {
        if (pages_.empty() || pages_.back() != p) pages_.push_back(p);
    };
    switch (f.kind) {
    case FrameKind::Read:
    case FrameKind::RegRead: {
        ++reads_;
        // A read asked again before its reply came was left without one.
        if (!pending_.insert_or_assign({f.cmd, f.addr}, Read{d.seconds, f.count}).second) ++unanswered_;
        break;
    }
    case FrameKind::Data:
    case FrameKind::RegData: {
        // The command is part of the key, so a register and a variable at the same address are not
        // taken for each other.
        const auto it = pending_.find({f.cmd, f.addr});
        // A touch report at an address nobody asked for is no reply.
        if (it != pending_.end()) {
            // A time is measured when both ends carry one: a read at 1.200 s and its data at 1.250
            // s give 50 ms. Without times the read still counts as answered.
            if (it->second.seconds && d.seconds) reply_ms_.push_back((*d.seconds - *it->second.seconds) * 1000.0);
            pending_.erase(it);
        }
        if (f.kind == FrameKind::Data && f.addr == panelemu::kVarCurrentPage && !f.words.empty()) page(f.words[0]);
        break;
    }
    case FrameKind::Write:
        if (f.addr == panelemu::kVarPageJump && f.words.size() >= 2 && f.words[0] == panelemu::kPageJumpMagic) page(f.words[1]);
        break;
    default: break;
    }
}

std::vector<std::string> Summary::lines() const
{
    std::vector<std::string> out;
    std::string dirs;
    for (const auto& [dir, n] : directions_) {
        const std::string name = dir == Direction::Unknown ? "either way" : direction_name(dir);
        dirs += (dirs.empty() ? "" : ", ") + name + " " + std::to_string(n);
    }
    out.push_back("frames: " + std::to_string(frames_) + (dirs.empty() ? "" : " (" + dirs + ")"));
    for (const auto& [kind, n] : kinds_) out.push_back("  " + kind + ": " + std::to_string(n));
    // Reads replaced by a repeat and reads still waiting are added up. Two reads of one address
    // followed by one reply give 1 of 2: the repeat counted the first as unanswered and the reply
    // removed the second.
    out.push_back("reads without a reply: " + std::to_string(unanswered_ + pending_.size()) + " of " +
                  std::to_string(reads_));
    if (reply_ms_.empty()) {
        out.push_back("reply times: none measured");
    } else {
        std::vector<double> sorted = reply_ms_;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        // For an even count the two middle values are averaged: 10, 20, 30 and 40 give 25. The
        // list is not empty here, so front() and back() are valid.
        const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        out.push_back("reply times: least " + ms(sorted.front()) + ", median " + ms(median) + ", most " +
                      ms(sorted.back()) + " (" + std::to_string(n) + " measured)");
    }
    out.push_back("garbage: " + count_of(garbage_, "piece") + ", " + count_of(garbage_bytes_, "byte"));
    out.push_back("cut frames: " + std::to_string(cut_));
    std::string pages;
    // With 43 pages the first 40 are listed and "+3 more" follows.
    for (size_t i = 0; i < pages_.size() && i < kPagesListed; ++i) pages += (i ? ", " : "") + std::to_string(pages_[i]);
    if (pages_.size() > kPagesListed) pages += ", +" + std::to_string(pages_.size() - kPagesListed) + " more";
    out.push_back("pages visited: " + (pages.empty() ? std::string("none seen") : pages));
    if (lost_ + back_ > 0)
        out.push_back("line lost " + count_of(lost_, "time") + ", back " + count_of(back_, "time"));
    return out;
}

}  // namespace linedecode
