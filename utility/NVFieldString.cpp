#include "utility/NVFieldString.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/RunBudget.h"
#include "utility/FieldPool.h"
#include "utility/NVMsgFields.h"
#include "utility/TextUtil.h"

#include <cstring>
#include <memory>

namespace {

constexpr const char* kSource = kNVFieldStringSource;
// A parse error quotes no more of the text than this many characters.
constexpr size_t kQuotedChars = 200;
// Places a child list reserves: a typical property list never regrows.
constexpr size_t kChildPlaces = 16;

// Lines reported for the places where the text ends inside a field.
enum : int {
    LineEndAfterOpen = 114,
    LineEndInName = 126,
    LineEndAfterEquals = 147,
    LineEndAfterHash = 160,
    LineEndInRawValue = 186,
    LineEndAfterSlash = 197,
    LineEndInSegment = 222,
    LineEndAfterSegment = 231,
    LineIllegalAfterSegment = 239,
    LineNoCloseAfterSegment = 249,
    LineEndAfterSegmentSlash = 250,
    LineIllegalHash = 257,
    LineEndAfterEscapeHash = 258,
    LineIllegalHash3 = 267,
    LineEndAfterEscapeHash3 = 268,
    LineEndInChildList = 282,
    LineNoSlashAfterChildList = 285,
    LineNoCloseAfterChildList = 288,
    LineEndAfterChildSlash = 289,
    LineTooDeep = 295,
};

} // namespace

TNVFieldString::TNVFieldString(std::string_view text, RunBudget* budget)
    : FText(text), FPool(TFieldPool::ForThread(sizeof(TNVMsgField))), FBudget(budget) {}

std::int64_t TNVFieldString::FieldBytes() {
    return sizeof(TNVMsgField) + sizeof(TNVMsgField*);
}

std::int64_t TNVFieldString::ChildListBytes() {
    return sizeof(TNVMsgFields) + kChildPlaces * sizeof(TNVMsgField*);
}

std::int64_t TNVFieldString::StoredTextBytes(size_t size) {
    return size > std::string().capacity() ? std::int64_t(size) + 1 : 0;
}

std::int64_t TNVFieldString::TextBytes(const std::string& text) {
    // A short text lives inside its string.
    return text.capacity() > std::string().capacity() ? std::int64_t(text.capacity()) + 1 : 0;
}

bool TNVFieldString::Keep(std::int64_t bytes) {
    if (!FBudget || bytes == 0 || FBudget->KeepIfRoom(bytes))
        return true;
    FOverBudget = true;
    return false;
}

bool TNVFieldString::SkipBlanks() {
    bool lineBreak = false;
    while (!AtEnd() && IsBlank(Current())) {
        lineBreak |= Current() != ' ';
        Next();
    }
    return lineBreak;
}

std::string TNVFieldString::QuotedText() const {
    bool cut = false;
    std::string text = NVText::FirstChars(FText, kQuotedChars, &cut);
    if (cut)
        text += "...";
    return text;
}

bool TNVFieldString::FailEnd(int line) {
    NVError("字段流" + QuotedText() + "非法结束了", kSource, line);
    return false;
}

bool TNVFieldString::FailAt(int line, const std::string& what) {
    // Positions count legacy units, as the code page's bytes were counted.
    const size_t position = LegacyText::UnitOfByteOffset(FText, FPos);
    NVError("字段流" + QuotedText() + "在位置" + std::to_string(position) + what, kSource, line);
    return false;
}

bool TNVFieldString::ParseFieldList(TNVMsgFields* list, int depth) {
    const bool topLevel = list->FParent == nullptr;
    while (!AtEnd()) {
        const char c = Current();
        if (c == '<') {
            Next();
            if (!ParseField(list, depth))
                return false;
        } else if (IsBlank(c) || topLevel) {
            // At the top level everything outside fields (a file's header) is passed over.
            if (topLevel && !IsBlank(c)) {
                const void* open = std::memchr(FText.data() + FPos, '<', FText.size() - FPos);
                FPos =
                    open ? static_cast<size_t>(static_cast<const char*>(open) - FText.data()) : FText.size();
                continue;
            }
            Next();
        } else {
            return true;
        }
    }
    return true;
}

bool TNVFieldString::ParseField(TNVMsgFields* list, int depth) {
    if (AtEnd())
        return FailEnd(LineEndAfterOpen);
    SkipBlanks();
    if (AtEnd())
        return FailEnd(LineEndAfterOpen);
    if (!Keep(FieldBytes()))
        return false;
    std::unique_ptr<TNVMsgField> field(new (FPool) TNVMsgField(list));
    // The name: every byte up to "=", without trailing bytes 0 to 32.
    const void* equals = std::memchr(FText.data() + FPos, '=', FText.size() - FPos);
    if (!equals) {
        FPos = FText.size();
        return FailEnd(LineEndInName);
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(equals) - FText.data());
    size_t nameEnd = end;
    while (nameEnd > FPos && static_cast<unsigned char>(FText[nameEnd - 1]) <= 32)
        --nameEnd;
    field->FFieldName.assign(FText.data() + FPos, nameEnd - FPos);
    FPos = end;
    if (!ParseFieldBody(field.get(), depth))
        return false;
    // A value built piece by piece may hold more room than its bytes: it keeps its length, so
    // what the parse counts of it is what its length says (StoredTextBytes).
    std::string& value = field->FFieldValue;
    if (value.capacity() > value.size() && value.size() > std::string().capacity()) {
        // A copy of exactly its length (shrink_to_fit would hide a failed allocation).
        std::string exact(value.data(), value.size());
        value.swap(exact);
    }
    if (!Keep(StoredTextBytes(field->FFieldName.size()) + StoredTextBytes(value.size())))
        return false;
    // Released only once the list holds it: a list that fails to grow still frees the field.
    list->FFieldList.push_back(field.get());
    field.release();
    return true;
}

bool TNVFieldString::ParseFieldBody(TNVMsgField* field, int depth) {
    Next(); // over "="
    SkipBlanks();
    if (AtEnd())
        return FailEnd(LineEndAfterEquals);
    if (Current() == '<')
        return ParseChildList(field, depth);
    return ParseValue(field->FFieldValue);
}

bool TNVFieldString::ParseChildList(TNVMsgField* field, int depth) {
    if (depth + 1 >= MaxDepth)
        return FailAt(LineTooDeep, "嵌套过深");
    if (!Keep(ChildListBytes()))
        return false;
    auto* child = new TNVMsgFields(field);
    field->FChildFields = child; // the field deletes it when the parse fails (or a reserve throws)
    child->FState = TNVMsgFields::StateList;
    child->FFieldList.reserve(kChildPlaces);
    if (!ParseFieldList(child, depth + 1))
        return false;
    SkipBlanks();
    if (AtEnd())
        return FailEnd(LineEndInChildList);
    if (Current() != '/')
        return FailAt(LineNoSlashAfterChildList, "缺少'/'");
    Next();
    if (AtEnd())
        return FailEnd(LineEndAfterChildSlash);
    if (Current() != '>')
        return FailAt(LineNoCloseAfterChildList, "缺少'>'");
    Next();
    return true;
}

// A simple value: quoted segments, "#39" escapes and raw pieces, up to "/>".
bool TNVFieldString::ParseValue(std::string& value) {
    enum class Step { Hash, Raw, Slash, Segment, AfterSegment };
    Step step;
    switch (Current()) {
    case '#':
        step = Step::Hash;
        break;
    case '/':
        step = Step::Slash;
        break;
    case '\'':
        step = Step::Segment;
        break;
    default:
        step = Step::Raw;
        break;
    }
    const char* const data = FText.data();
    const size_t size = FText.size();
    for (;;) {
        switch (step) {
        case Step::Hash: // at a "#" that starts the value
            Next();
            if (AtEnd())
                return FailEnd(LineEndAfterHash);
            if (Current() != '3') {
                value += '#';
                step = Step::Raw;
                break;
            }
            Next();
            if (AtEnd())
                return FailEnd(LineEndAfterHash);
            if (Current() != '9') {
                value += "#3";
                step = Step::Raw;
                break;
            }
            value += '\'';
            Next();
            if (AtEnd())
                return FailEnd(LineEndAfterHash);
            step = Current() == '\'' ? Step::Segment : Step::Raw;
            break;
        case Step::Raw: { // bytes up to the next "/", kept exactly
            const void* slash = std::memchr(data + FPos, '/', size - FPos);
            if (!slash) {
                FPos = size;
                return FailEnd(LineEndInRawValue);
            }
            const size_t at = static_cast<size_t>(static_cast<const char*>(slash) - data);
            value.append(data + FPos, at - FPos);
            FPos = at;
            step = Step::Slash;
            break;
        }
        case Step::Slash: // at a "/" inside a raw value
            Next();
            if (AtEnd())
                return FailEnd(LineEndAfterSlash);
            if (Current() == '>') {
                Next();
                return true;
            }
            value += '/';
            step = Step::Raw;
            break;
        case Step::Segment: { // at an opening apostrophe
            Next();
            const void* close = std::memchr(data + FPos, '\'', size - FPos);
            if (!close) {
                FPos = size;
                return FailEnd(LineEndInSegment);
            }
            const size_t at = static_cast<size_t>(static_cast<const char*>(close) - data);
            value.append(data + FPos, at - FPos);
            FPos = at;
            step = Step::AfterSegment;
            break;
        }
        case Step::AfterSegment: { // at a closing apostrophe, or at the "9" of an escape
            Next();
            const bool lineBreak = SkipBlanks();
            if (AtEnd())
                return FailEnd(LineEndAfterSegment);
            const char c = Current();
            if (c == '\'') {
                // The writer breaks a value's lines between segments: give the line break back.
                if (lineBreak)
                    value += "\r\n";
                step = Step::Segment;
            } else if (c == '/') {
                Next();
                if (AtEnd())
                    return FailEnd(LineEndAfterSegmentSlash);
                if (Current() != '>')
                    return FailAt(LineNoCloseAfterSegment, "缺少'>'");
                Next();
                return true;
            } else if (c == '#') {
                Next();
                if (AtEnd())
                    return FailEnd(LineEndAfterEscapeHash);
                if (Current() != '3')
                    return FailAt(LineIllegalHash, "出现非法字符'#'");
                Next();
                if (AtEnd())
                    return FailEnd(LineEndAfterEscapeHash3);
                if (Current() != '9')
                    return FailAt(LineIllegalHash3, "出现非法字符'#3'");
                value += '\'';
            } else {
                return FailAt(LineIllegalAfterSegment, "出现非法字符" + NVText::CharAt(FText, FPos));
            }
            break;
        }
        }
    }
}
