// The bytes of cell values one load of a data source copies, counted before each copy against
// the load's limit (setting "MaxBytesPerLoad"). Every row source that reads a database counts
// here, so the limit means the same on every path and the record set can read what its load
// has cost so far.
//
// A backstop for what no count sees (the record set's own growth, a driver's buffers): the load
// reads the process's resident size when it starts, again after every ResidentCheckCells cells or
// ResidentCheckBytes bytes and at every fetch from the server; growth past the limit plus
// QVLimits::ResidentMarginMB ends the load with the limit's message.
#pragma once

#include "platform/Limits.h"
#include "platform/RunBudget.h"

#include <atomic>
#include <cstdint>
#include <string>

class LoadBytes {
public:
    static constexpr std::int64_t FixedCellBytes = QVLimits::FixedCellBytes;
    // What a cell of the given bytes counts (0 for NULL or a value of fixed width).
    static constexpr std::int64_t CellBytes(std::int64_t bytes) {
        return bytes > FixedCellBytes ? bytes : FixedCellBytes;
    }
    static constexpr std::int64_t ResidentCheckCells = QVLimits::ResidentCheckCells;
    static constexpr std::int64_t ResidentCheckBytes = QVLimits::ResidentCheckBytes;

    explicit LoadBytes(std::int64_t limit = QVLimits::DefaultMaxBytesPerLoad)
        : limit_(limit > 0 ? limit : QVLimits::DefaultMaxBytesPerLoad),
          residentStart_(RunBudget::ResidentBytes()) {}

    LoadBytes(const LoadBytes&) = delete;
    LoadBytes& operator=(const LoadBytes&) = delete;

    // Counts one value of the given size that is about to be copied. False, counting nothing,
    // when the value is larger than one value may be (QVLimits::MaxTextBytes) or the load would
    // pass its limit; Why() then gives the message that ends the load.
    bool Take(std::int64_t bytes) { return TakeRow(bytes, bytes); }

    // Counts a row of cells about to be copied, the sum of their counts (CellBytes) and the
    // largest of their sizes, as Take does: a row refused counts nothing. After every
    // ResidentCheckCells cells or ResidentCheckBytes bytes the resident size is read (Resident).
    bool TakeRow(std::int64_t bytes, std::int64_t largest, std::int64_t cells = 1) {
        if (bytes < 0)
            bytes = 0;
        if (largest > QVLimits::MaxTextBytes) {
            why_ = ValueTooLargeMessage();
            return false;
        }
        const std::int64_t now = count_.load(std::memory_order_relaxed);
        if (bytes > limit_ - now) {
            why_ = LimitMessage();
            return false;
        }
        cellsToCheck_ -= cells;
        bytesToCheck_ -= bytes;
        if ((cellsToCheck_ <= 0 || bytesToCheck_ <= 0) && !Resident())
            return false;
        count_.store(now + bytes, std::memory_order_relaxed);
        return true;
    }

    // Reads the resident size (at every fetch from the server, and from TakeRow): false, with
    // the limit's message, once the process grew past the limit and ResidentMarginMB since the
    // load began.
    bool Resident() {
        cellsToCheck_ = ResidentCheckCells;
        bytesToCheck_ = ResidentCheckBytes;
        const std::int64_t now = RunBudget::ResidentBytes();
        if (residentStart_ < 0 || now < 0 ||
            now - residentStart_ <= limit_ + (QVLimits::ResidentMarginMB << 20))
            return true;
        why_ = LimitMessage();
        return false;
    }

    // Bytes taken so far; may be read from another thread while the load runs.
    std::int64_t Count() const { return count_.load(std::memory_order_relaxed); }
    std::int64_t Limit() const { return limit_; }
    // Bytes the load may still take.
    std::int64_t Left() const { return limit_ - Count(); }
    const std::string& Why() const { return why_; }

    // Why a load stopped at its limit, wherever it was met (SQLite's memory for the load too).
    std::string LimitMessage() const {
        return "数据源读取的数据超过了" + std::to_string(limit_) + "字节的上限（Option.ini中的" +
               QVLimits::MaxBytesPerLoadKey + "），读取已停止";
    }
    // Why a load stopped at a value larger than one value may be, wherever it was met.
    static std::string ValueTooLargeMessage() {
        return "数据源的一个值超过了" + std::to_string(QVLimits::MaxTextBytes) + "字节的上限，读取已停止";
    }
    // Why a load stopped at a row the server measured larger than one row may be.
    static std::string RowTooLargeMessage() {
        return "数据源的一行数据超过了" + std::to_string(QVLimits::MaxRowBytes) + "字节的上限，读取已停止";
    }
    // Why a load stopped when the database's temporary files for it would pass the same limit.
    std::string TempFilesMessage() const {
        return "数据源的查询用到的临时文件超过了" + std::to_string(limit_) + "字节的上限（Option.ini中的" +
               QVLimits::MaxBytesPerLoadKey + "），读取已停止";
    }

private:
    const std::int64_t limit_;
    const std::int64_t residentStart_;
    std::int64_t cellsToCheck_ = ResidentCheckCells;
    std::int64_t bytesToCheck_ = ResidentCheckBytes;
    std::atomic<std::int64_t> count_{0};
    std::string why_;
};
