// Reading one line (from the open program file or a given text) into the
// block: the line is taken, cleaned (lower case, blanks removed outside
// comments), parsed word by word, completed and checked as a whole.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/core/AsciiText.h"
#include "app/core/HugePages.h"
#include "app/machine/Interpreter.h"

namespace {

constexpr int kMaxLineLength = kLongestLine;

bool IsBlankLine(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    }
    return true;
}

}  // namespace

// True for exactly one percent sign with nothing but blanks and line ends around it; "%%" and an
// empty line both fail.
bool Interpreter::IsPercentLine(const char* text) {
    bool percent = false;
    for (; *text; ++text) {
        if (*text == '%' && !percent)
            percent = true;
        else if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    }
    return percent;
}

// Brings the interpreter back to no line, no call and no passing over. Recorded labels must go
// too, since their file positions mean nothing in another program.
void Interpreter::reset_line_state() {
    InterpreterSettings& s = *s_;
    s.line_text[0] = '\0';
    s.block_text[0] = '\0';
    s.text_length = 0;
    s.defining_sub = 0;
    s.skip_to_oword = 0;
    s.call_level = 0;
    owords_.clear();
    repeats_.clear();
}

// Reads at most 254 characters of the next line; a longer line is read to
// its end and reported through tooLong.  1 when something was read.
int Interpreter::read_file_line(char* buffer, bool* tooLong) {
    *tooLong = false;
    // fgets keeps one place for the closing zero, so the buffer must hold at least kMaxLineLength
    // + 1 characters.
    if (!std::fgets(buffer, kMaxLineLength + 1, s_->file)) return 0;
    if (std::strlen(buffer) == kMaxLineLength) {
        *tooLong = true;
        // An embedded line end inside the 254 characters ends the line there.
        if (buffer[kMaxLineLength - 1] != '\n') {
            int c;
            while ((c = std::fgetc(s_->file)) != EOF && c != '\n') {
            }
        }
    }
    return 1;
}

// Copies the whole file into programText_ and opens a stream over that memory. The stream reads
// the string in place, so programText_ must not change until the stream is closed.
int Interpreter::interp_open(const char* fileName) {
    InterpreterSettings& s = *s_;
    if (s.file) return Error(NCE_FILE_ALREADY_OPEN);
    // open_program copies the name into file_name without a length check of its own, so the limit
    // is enforced here.
    if (std::strlen(fileName) >= 255) return Error(NCE_FILE_NAME_TOO_LONG);
    // The program is read from memory: a loop or call jumps back for every
    // pass, and on a file each jump costs the system a seek and a read.
    std::FILE* disk = std::fopen(fileName, "rb");
    if (!disk) return Error(NCE_CANNOT_OPEN_FILE);
    // One allocation of the file's size, so that closing gives it back.
    std::string text;
    bool failed = std::fseek(disk, 0, SEEK_END) != 0;
    const long size = failed ? -1 : std::ftell(disk);
    failed = failed || size < 0 || std::fseek(disk, 0, SEEK_SET) != 0;
    if (!failed) {
        // A program of a million lines is tens of MB: on huge pages its
        // first touch costs a fault per 2 MiB instead of one per 4 KiB.
        text.reserve(static_cast<size_t>(size));
        mivra::AdviseHugePages(text.data(), text.capacity());
        text.resize(static_cast<size_t>(size));
        failed = std::fread(text.data(), 1, text.size(), disk) != text.size();
    }
    std::fclose(disk);
    if (failed) return Error(NCE_CANNOT_OPEN_FILE);
    // The move must come before fmemopen: a short string is stored inside the string object
    // itself, and moving it afterwards would leave the stream pointing at the old place.
    programText_ = std::move(text);
    if (programText_.empty()) programText_ = "\n";  // ends at once, as the empty file does
    std::FILE* file = fmemopen(programText_.data(), programText_.size(), "r");
    if (!file) return Error(NCE_CANNOT_OPEN_FILE);
    return open_program(file, fileName);
}

// The stream reads the caller's text in place without copying it, so the text must stay alive and
// unchanged until interp_close. Dropping const does no harm because the stream is opened for
// reading only.
int Interpreter::interp_open_text(const char* text, size_t length) {
    InterpreterSettings& s = *s_;
    if (s.file) return Error(NCE_FILE_ALREADY_OPEN);
    // An empty text ends at once, as an empty file does (a blank line reads
    // the same).
    static char blank[] = "\n";
    std::FILE* file = length > 0 ? fmemopen(const_cast<char*>(text), length, "r") : fmemopen(blank, 1, "r");
    if (!file) return Error(NCE_CANNOT_OPEN_FILE);
    return open_program(file, "(program text)");
}

// Takes over the open stream and finds the first line that is not blank to decide how the program
// must end. On failure it closes the stream and clears s.file, or the next open would be refused
// as a second one.
int Interpreter::open_program(std::FILE* file, const char* name) {
    InterpreterSettings& s = *s_;
    s.file = file;
    char line[kMaxLineLength + 2];
    bool tooLong = false;
    for (;;) {
        if (!read_file_line(line, &tooLong)) {
            std::fclose(s.file);
            s.file = nullptr;
            return Error(NCE_FILE_ENDS_WITHOUT_PERCENT);
        }
        if (tooLong) {
            std::fclose(s.file);
            s.file = nullptr;
            return Error(NCE_LINE_TOO_LONG);
        }
        if (!IsBlankLine(line)) break;
    }
    // With an opening percent line, reading goes on after it and a second one ends the program.
    // Otherwise the stream returns to the start so that interp_read gets the first line too,
    // counting from 0.
    if (IsPercentLine(line)) {
        s.percent_seen = 1;
        s.line_number = 1;
    } else {
        std::rewind(s.file);
        s.percent_seen = 0;
        s.line_number = 0;
    }
    std::strcpy(s.file_name, name);
    reset_line_state();
    return INTERP_OK;
}

int Interpreter::interp_close() {
    InterpreterSettings& s = *s_;
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    // Assigning a new string, after the stream over the old one is closed, gives the memory back;
    // clear() would usually keep it allocated.
    programText_ = std::string();
    reset_line_state();
    return INTERP_OK;
}

// Reads one line into the block, from the given text if there is one and otherwise from the open
// file. It returns INTERP_OK, INTERP_EXECUTE_FINISH for a line starting with a slash,
// INTERP_ENDFILE, or an error; the tests below rely on error codes being greater than
// INTERP_ENDFILE.
int Interpreter::interp_read(const char* text) {
    InterpreterSettings& s = *s_;
    const BusyTime busy(*this);
    // A probing move leaves its result to be fetched once the queue has emptied. It is stored in
    // parameters 5061 to 5067 and becomes the current position before the new line is parsed, so
    // that the line's expressions can use it.
    if (s.probe_pending == 1) {
        if (canon_.IS_EXTERNAL_QUEUE_EMPTY() == 0) return Error(NCE_PROBE_UNFINISHED);
        canon_.GET_EXTERNAL_PROBE_POSITION(&s.parameters[5061], &s.parameters[5062], &s.parameters[5063]);
        s.current_x = s.parameters[5061];
        s.current_y = s.parameters[5062];
        s.current_z = s.parameters[5063];
        s.parameters[5064] = s.parameters[5065] = s.parameters[5066] = 0;
        s.parameters[5067] = canon_.GET_EXTERNAL_PROBE_VALUE();
        s.probe_pending = 0;
    }
    if (!text && !s.file) return Error(NCE_NO_TEXT_AND_NO_FILE);
    if (s.file) {
        // Noted before the line is read, because record_oword stores it as the place a loop or
        // call jumps back to. A position beyond 32 bits becomes -1, which jump_to_oword refuses.
        const long position = std::ftell(s.file);
        s.block.line_start = position >= 0 && position <= INT32_MAX ? static_cast<int32_t>(position) : -1;
    }
    const int status = read_line_text(text);
    if (status == INTERP_ENDFILE) return status;
    if (status > INTERP_ENDFILE) return Pass(status);
    if (s.text_length != 0) {
        // parse_block resets the block for each line that has text. An empty line does not get
        // there, so the branch below clears the o-word left by the line before, which would
        // otherwise still stand in the block.
        if (int parsed = parse_block()) return Pass(parsed);
    } else if (s.block.oword_type != 0) {
        s.block.oword_type = 0;
        ++s.block.oword_number;
    }
    return status;
}

int Interpreter::read_line_text(const char* text) {
    InterpreterSettings& s = *s_;
    if (text) {
        ++textsRead_;
        // Checked before the copy, since strcpy into line_text has no limit of its own.
        if (std::strlen(text) > kMaxLineLength) return Error(NCE_LINE_TOO_LONG);
        std::strcpy(s.line_text, text);
    } else {
        bool tooLong;
        if (!read_file_line(s.line_text, &tooLong)) {
            return Error(s.percent_seen == 1 ? NCE_FILE_ENDS_WITHOUT_PERCENT : NCE_FILE_ENDS_WITHOUT_END);
        }
        ++s.line_number;
        // Loops and calls set line_number back, so linesRead_ keeps the furthest line reached
        // rather than the current one.
        if (s.line_number > linesRead_) linesRead_ = s.line_number;
        if (tooLong) {
            s.line_text[0] = '\0';
            return Error(NCE_LINE_TOO_LONG);
        }
        s.line_text[TrimAsciiEnd(s.line_text, kBlankTabLineEnd).size()] = '\0';
    }
    // line_text keeps the line as written, while block_text is the copy that gets cleaned and
    // parsed.
    std::strcpy(s.block_text, s.line_text);
    if (int status = lower_and_strip()) return Pass(status);
    // Compared after cleaning, so blanks around the sign do not matter. It ends the program only
    // when reading from a file that opened with a percent line.
    if (!text && s.percent_seen == 1 && std::strcmp(s.block_text, "%") == 0) return INTERP_ENDFILE;
    s.pending_count = 0;
    // A length of 0 tells interp_read that there is nothing to parse, which covers a lone slash as
    // well as an empty line.
    s.text_length = (s.block_text[0] == '\0' || std::strcmp(s.block_text, "/") == 0)
                        ? 0
                        : static_cast<int32_t>(std::strlen(s.block_text));
    return s.block_text[0] == '/' ? INTERP_EXECUTE_FINISH : INTERP_OK;
}

// Works in place: the write index never passes the read index, so no character is overwritten
// before it is read. "G1 X 10 (Cut A)" becomes "g1x10(Cut A)", the comment keeping its case and
// blanks.
int Interpreter::lower_and_strip() {
    char* text = s_->block_text;
    bool comment = false;
    int out = 0;
    for (int in = 0; text[in]; ++in) {
        const char c = text[in];
        if (comment) {
            if (c == '(') return Error(NCE_NESTED_COMMENT);
            if (c == ')') comment = false;
            text[out++] = c;
        } else if (c == ' ' || c == '\t' || c == '\r') {
        } else if (c == '\n') {
            // A line end is dropped only as the very last character. Anything after it would be a
            // second line in the same text, which the block cannot hold.
            if (text[in + 1] != '\0') return Error(NCE_NEWLINE_IN_LINE);
        } else {
            if (c == '(') comment = true;
            text[out++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    text[out] = '\0';
    if (comment) return Error(NCE_UNCLOSED_COMMENT);
    return INTERP_OK;
}

// Resets the block, reads the words, then completes and checks them together. Axis, centre and R
// words have separate flags because -1 is an ordinary value for them; the others use -1 to mean
// absent.
int Interpreter::parse_block() {
    GcodeBlock& b = s_->block;
    b.a_flag = b.b_flag = b.c_flag = b.i_flag = b.j_flag = b.k_flag = b.r_flag = 0;
    b.x_flag = b.y_flag = b.z_flag = b.e_flag = b.u_flag = 0;
    b.d_value = b.h_value = b.l_value = b.line_number = b.pending_motion = b.t_value = -1;
    b.f_value = b.p_value = b.q_value = b.s_value = -1.0;
    for (int32_t& slot : b.g_slots) slot = -1;
    for (int32_t& slot : b.m_slots) slot = -1;
    b.m_word_count = b.user_m_code = b.oword_type = b.oword_number = 0;
    b.comment[0] = '\0';
    if (int status = read_words()) return Pass(status);
    // Set while lines are being passed over, or by a line that is itself passed over; such a line
    // needs no motion and no checks.
    if (s_->skip_to_oword != 0) return INTERP_OK;
    if (int status = complete_block()) return Pass(status);
    if (int status = check_block()) return Pass(status);
    return INTERP_OK;
}

int Interpreter::read_words() {
    const char* line = s_->block_text;
    int position = line[0] == '/' ? 1 : 0;
    // An o-word takes the line, and this test must come before the next one: otherwise the line
    // that ends the passing over would itself be ignored.
    if (line[position] == 'o') return read_oword(&position);
    // Ordinary lines being passed over are not read at all, so mistakes in a branch that is not
    // taken go unreported.
    if (s_->skip_to_oword != 0) return INTERP_OK;
    if (line[position] == 'n') {
        ++position;
        const int start = position;
        int64_t number = 0;
        for (; line[position] >= '0' && line[position] <= '9'; ++position) {
            number = number * 10 + (line[position] - '0');
            // The limit is tested after every digit, so the 64-bit number never grows beyond about
            // ten times INT32_MAX and cannot overflow, however many digits follow.
            if (number > INT32_MAX) return Error(NCE_BAD_NUMBER_TEXT);
        }
        if (position == start) return Error(NCE_N_WITHOUT_DIGIT);
        s_->block.line_number = static_cast<int32_t>(number);
    }
    while (line[position] != '\0') {
        if (int status = read_one_word(&position)) return Pass(status);
    }
    return INTERP_OK;
}

// Expects the position on the letter. The flag is set only after the value has been read, and it
// is what exposes a second word with the same letter.
int Interpreter::read_real_word(int* position, int* flag, double* value, int duplicateError) {
    if (*flag) return Error(duplicateError);
    ++*position;
    if (int status = read_value(s_->block_text, position, value)) return Pass(status);
    *flag = 1;
    return INTERP_OK;
}

// Reads the word at the position and moves past it. Some duplicate errors are reached by adding an
// offset to NCE_TWO_A_WORDS or NCE_TWO_X_WORDS, so reordering those codes would report the wrong
// letter.
int Interpreter::read_one_word(int* position) {
    InterpreterSettings& s = *s_;
    GcodeBlock& b = s.block;
    const char* line = s.block_text;
    const char c = line[*position];
    double value;
    int integer;
    switch (c) {
        case 'a':
            return read_real_word(position, &b.a_flag, &b.a_value, NCE_TWO_A_WORDS);
        case 'b':
            return read_real_word(position, &b.b_flag, &b.b_value, NCE_TWO_A_WORDS + 1);
        case 'c':
            return read_real_word(position, &b.c_flag, &b.c_value, NCE_TWO_A_WORDS + 2);
        case 'i':
            return read_real_word(position, &b.i_flag, &b.i_value, NCE_TWO_A_WORDS + 6);
        case 'j':
            return read_real_word(position, &b.j_flag, &b.j_value, NCE_TWO_A_WORDS + 7);
        case 'k':
            return read_real_word(position, &b.k_flag, &b.k_value, NCE_TWO_A_WORDS + 8);
        case 'r':
            return read_real_word(position, &b.r_flag, &b.r_value, NCE_TWO_A_WORDS + 12);
        case 'x':
            return read_real_word(position, &b.x_flag, &b.x_value, NCE_TWO_X_WORDS);
        case 'y':
            return read_real_word(position, &b.y_flag, &b.y_value, NCE_TWO_X_WORDS + 1);
        case 'z':
            return read_real_word(position, &b.z_flag, &b.z_value, NCE_TWO_X_WORDS + 2);
        case 'e':
        case 'u':
            // Neither has a use on this machine; taken silently, "X1e38"
            // would move to X1.
            return Error(NCE_UNUSED_E_OR_U);
        case 'd':
        case 'h':
        case 'l':
        case 't': {
            int32_t* slot = c == 'd' ? &b.d_value : c == 'h' ? &b.h_value : c == 'l' ? &b.l_value : &b.t_value;
            const int duplicate = c == 'd' ? 105 : c == 'h' ? 107 : c == 'l' ? 111 : 116;
            // Absent is -1 and negative numbers are refused below, so any value above -1 means the
            // letter has already appeared. D and H must also stay within tool_limit.
            if (*slot > -1) return Error(duplicate);
            ++*position;
            if (int status = read_integer(line, position, &integer)) return Pass(status);
            if (integer < 0)
                return Error(c == 'd'   ? NCE_NEGATIVE_D
                             : c == 'h' ? NCE_NEGATIVE_H
                             : c == 'l' ? NCE_NEGATIVE_L
                                        : NCE_NEGATIVE_T);
            if (c == 'd' && integer > s.tool_limit) return Error(NCE_D_TOO_LARGE);
            if (c == 'h' && integer > s.tool_limit) return Error(NCE_H_TOO_LARGE);
            *slot = integer;
            return INTERP_OK;
        }
        case 'f':
        case 'p':
        case 'q':
        case 's': {
            double* slot = c == 'f' ? &b.f_value : c == 'p' ? &b.p_value : c == 'q' ? &b.q_value : &b.s_value;
            const int duplicate = c == 'f' ? 106 : c == 'p' ? 112 : c == 'q' ? 113 : 115;
            if (*slot > -1.0) return Error(duplicate);
            ++*position;
            if (int status = read_value(line, position, &value)) return Pass(status);
            // Refusing negative F and S keeps -1.0 free as their mark for absent, which the feed
            // checks of the moves depend on.
            if (c == 'f' && value < 0.0) return Error(NCE_NEGATIVE_F);
            if (c == 's' && value < 0.0) return Error(NCE_NEGATIVE_S);
            *slot = value;
            return INTERP_OK;
        }
        case 'g':
            return read_g(position);
        case 'm':
            return read_m(position);
        case '(':
            return read_comment(position);
        case '#':
            return read_parameter_setting(position);
        default:
            return Error(NCE_BAD_CHARACTER);
    }
}

int Interpreter::read_g(int* position) {
    GcodeBlock& b = s_->block;
    ++*position;
    double value;
    if (int status = read_value(s_->block_text, position, &value)) return Pass(status);
    value *= 10;
    // A NaN fails every comparison, so it would slip through the range tests below and reach the
    // cast to int. An infinity skips the fraction test but is caught by those range tests.
    if (std::isnan(value)) return Error(NCE_BAD_G_NUMBER);
    if (std::isfinite(value)) {
        const double fraction = value - std::floor(value);
        // Multiplying by ten may land just below the whole number: 381.9999999 is raised to 382,
        // the code of G38.2. G38.25 gives 382.5 and is refused rather than rounded.
        if (fraction > 0.999)
            value = std::ceil(value);
        else if (fraction > 0.001)
            return Error(NCE_BAD_G_NUMBER);
    }
    if (value >= 1000) return Error(NCE_BAD_G_NUMBER);
    if (value < 0) return Error(NCE_NEGATIVE_G);
    const int code = static_cast<int>(std::floor(value));
    const int group = GCodeGroup(code);
    if (group < 0) return Error(NCE_UNKNOWN_G_CODE);
    // G80 gives way to another code of its group in either order, so both "G80 G1" and "G1 G80"
    // leave 10 in the slot. Any other pair from one group is an error.
    if (code == 800 && b.g_slots[group] != -1) return INTERP_OK;
    if (b.g_slots[group] == -1 || b.g_slots[group] == 800)
        b.g_slots[group] = code;
    else
        return Error(NCE_TWO_G_IN_GROUP);
    return INTERP_OK;
}

int Interpreter::read_m(int* position) {
    GcodeBlock& b = s_->block;
    ++*position;
    int code;
    if (int status = read_integer(s_->block_text, position, &code)) return Pass(status);
    if (code < 0) return Error(NCE_NEGATIVE_M);
    if (code >= 200) return Error(NCE_M_NUMBER_TOO_LARGE);
    const int group = MCodeGroup(code);
    if (group < 0) return Error(NCE_UNKNOWN_M_CODE);
    // Each group has one slot, so M words from different groups can share a line. check_block
    // later limits how many there are in all.
    if (b.m_slots[group] != -1) return Error(NCE_TWO_M_IN_GROUP);
    b.m_slots[group] = code;
    ++b.m_word_count;
    if (code >= 100) b.user_m_code = 1;
    return INTERP_OK;
}

// Stores the text between the parentheses and moves past the closing one, which lower_and_strip
// has made sure exists. A later comment on the same line replaces the earlier one.
int Interpreter::read_comment(int* position) {
    const char* line = s_->block_text;
    int end = *position + 1;
    while (line[end] != ')' && line[end] != '\0') ++end;
    const int length = end - *position - 1;
    std::memcpy(s_->block.comment, line + *position + 1, static_cast<size_t>(length));
    s_->block.comment[length] = '\0';
    *position = line[end] == ')' ? end + 1 : end;
    return INTERP_OK;
}

int Interpreter::read_parameter_setting(int* position) {
    InterpreterSettings& s = *s_;
    const char* line = s.block_text;
    ++*position;
    int number;
    if (int status = read_integer(line, position, &number)) return Pass(status);
    if (number < 1 || number >= kParameterCount) return Error(NCE_PARAMETER_RANGE);
    if (line[*position] != '=') return Error(NCE_PARAMETER_WITHOUT_EQUALS);
    ++*position;
    double value;
    if (int status = read_value(line, position, &value)) return Pass(status);
    // The pending list has room for 50 settings; a line with more is as good
    // as too long.
    if (s.pending_count >= kPendingCapacity) return Error(NCE_LINE_TOO_LONG);
    // The setting is only queued here and the parameter table stays unchanged, so reading a line
    // does not alter parameters before the line is carried out. read_line_text empties the queue
    // for each new line.
    s.pending_numbers[s.pending_count] = number;
    s.pending_values[s.pending_count] = value;
    ++s.pending_count;
    return INTERP_OK;
}

bool Interpreter::HasAxisWords() const {
    const GcodeBlock& b = s_->block;
    return b.x_flag || b.y_flag || b.z_flag || b.a_flag || b.b_flag || b.c_flag;
}

// Decides which motion the line carries out, if any, and who owns its axis words. G10, G28, G30
// and G92 use those words themselves, so they cannot share a line with a motion other than G80.
int Interpreter::complete_block() {
    GcodeBlock& b = s_->block;
    const int group0 = b.g_slots[0];
    const bool axisUser = group0 == 100 || group0 == 280 || group0 == 300 || group0 == 920;
    const bool axisWords = HasAxisWords();
    const int motion = b.g_slots[1];
    if (motion == -1) {
        if (axisUser) {
            if (group0 == 920 && !axisWords) return Error(NCE_G92_WITHOUT_AXIS);
        } else if (axisWords) {
            if (s_->motion_mode == 800) return Error(NCE_AXIS_WORDS_IN_G80_MODE);
            // Axis words without a motion code repeat the motion in force: after a G1 line, "X5"
            // alone gets a pending motion of 10. After G80 there is nothing to repeat, hence the
            // error above.
            b.pending_motion = s_->motion_mode;
        }
    } else if (motion == 800) {
        if (!axisWords || axisUser) {
            if (group0 == 920 && !axisWords) return Error(NCE_G92_WITHOUT_AXIS);
            b.pending_motion = 800;
        } else {
            return Error(NCE_AXIS_WORDS_WITH_G80);
        }
    } else if (axisUser) {
        return Error(NCE_MOTION_WITH_AXIS_USER);
    } else if (axisWords || motion == 0 || motion == 10 || motion == 20 || motion == 30) {
        // An arc without axis words ends where it starts: a full circle
        // about the centre its words give.
        b.pending_motion = motion;
    } else {
        return Error(NCE_MOTION_WITHOUT_AXIS);
    }
    return INTERP_OK;
}

// Refuses words that nothing on the line would use, and codes that lack a word they need. It must
// follow complete_block, because most tests look at pending_motion, which may come from an earlier
// line.
int Interpreter::check_block() {
    const InterpreterSettings& s = *s_;
    const GcodeBlock& b = s.block;
    switch (b.g_slots[0]) {
        case 40:
            if (b.p_value == -1.0) return Error(NCE_G4_WITHOUT_P);
            break;
        case 100:
            if (int status = check_g10()) return Pass(status);
            break;
        case 530:
            if (b.pending_motion != 0 && b.pending_motion != 10) return Error(NCE_G53_BAD_MOTION);
            // G53 needs absolute distances. A G90 on the same line satisfies this even in
            // incremental mode, and a G91 on the line breaks it even in absolute mode.
            if (b.g_slots[3] == 910 || (s.distance_mode == 1 && b.g_slots[3] != 900)) {
                return Error(NCE_G53_INCREMENTAL);
            }
            break;
        case -1:
        case 280:
        case 281:
        case 300:
        case 301:
        case 920:
        case 921:
        case 922:
        case 923:
            break;
        default:
            return Error(NCE_BAD_GROUP_ZERO_CHECK);
    }
    if (b.m_word_count > 4) return Error(NCE_TOO_MANY_M_WORDS);
    const int motion = b.pending_motion;
    const bool arc = motion == 20 || motion == 30;
    if (IsCannedCycle(motion)) {
        if (b.a_flag) return Error(NCE_A_IN_CYCLE);
        if (b.b_flag) return Error(NCE_B_IN_CYCLE);
        if (b.c_flag) return Error(NCE_C_IN_CYCLE);
    }
    // D is accepted only beside G41 or G42 on the same line, and H only beside G43; compensation
    // in force from an earlier line does not count.
    if (b.d_value != -1 && b.g_slots[7] != 410 && b.g_slots[7] != 420) return Error(NCE_D_WITHOUT_COMPENSATION);
    if (b.h_value != -1 && b.g_slots[8] != 430) return Error(NCE_H_WITHOUT_G43);
    if (b.i_flag && !arc && motion != 870) return Error(NCE_I_WITHOUT_ARC);
    if (b.j_flag && !arc && motion != 870) return Error(NCE_J_WITHOUT_ARC);
    if (b.k_flag && !arc && motion != 330 && motion != 870) return Error(NCE_K_WITHOUT_ARC);
    if (motion == 330) {
        if (!b.k_flag) return Error(NCE_G33_WITHOUT_K);
        // A G33 move follows the spindle, with K giving the travel per turn, so an F word would
        // contradict it.
        if (b.f_value > -1.0) return Error(NCE_G33_WITH_F);
    }
    if (b.l_value != -1 && !IsCannedCycle(motion) && b.g_slots[0] != 100) {
        return Error(NCE_L_WITHOUT_CYCLE);
    }
    if (b.p_value != -1.0) {
        // P has several users: turns of an arc, G4, G10, G64, M62 to M65, user M codes and the
        // cycles with a dwell. An m_slots value of -1 falls outside the range test, so an empty
        // slot does not count as a use.
        const bool used = arc || b.g_slots[0] == 100 || b.g_slots[0] == 40 || b.g_slots[13] == 640 ||
                          (b.m_slots[5] >= 62 && b.m_slots[5] <= 65) || b.user_m_code || motion == 820 ||
                          motion == 860 || motion == 880 || motion == 890;
        if (!used) return Error(NCE_UNUSED_P);
    }
    if (b.q_value != -1.0 && motion != 830 && motion != 730 && !b.user_m_code) return Error(NCE_UNUSED_Q);
    // G10 L1 takes R as the tool's radius.
    if (b.r_flag && !arc && !IsCannedCycle(motion) && !(b.g_slots[0] == 100 && b.l_value == 1))
        return Error(NCE_UNUSED_R);
    return INTERP_OK;
}

// G10 L1 sets a tool's length (Z) and radius (R); L2 and L20 set the
// offsets of a coordinate system (P1 G54 .. P9 G59.3, P0 the one in force),
// L2 as given, L20 so that the current point takes the given coordinates.
int Interpreter::check_g10() {
    const GcodeBlock& b = s_->block;
    if (b.l_value != 1 && b.l_value != 2 && b.l_value != 20) {
        // The general error is raised first, then its text is replaced by one naming the G10 form
        // that was found.
        const int code = Error(NCE_G10_FORM_NOT_CARRIED_OUT);
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s, which this machine does not carry out (it carries out G10 L1, L2 and L20)",
                      b.l_value == -1   ? "G10 without an L word"
                      : b.l_value == 10 ? "G10 L10 (a tool's length from where it stands)"
                      : b.l_value == 11 ? "G10 L11 (a tool's length from where it stands, fixture-relative)"
                                        : "a G10 of another L");
        return ErrorDetail(code, text);
    }
    if (b.p_value == -1.0) return Error(NCE_G10_WITHOUT_P);
    // The small shift lets a P just below a whole number count as that number: 0.99995 becomes
    // 1.00005 and floors to 1. With the test below, values within about 0.0001 of a whole number
    // pass, while P2.5 leaves 0.5001 and is refused.
    const double p = b.p_value + 0.0001;
    // Written as a negated comparison so that NaN is refused along with infinite and very large
    // values, before anything is compared with a table size.
    if (!(std::fabs(p) < 1e9)) return Error(b.l_value == 1 ? NCE_G10_TOOL_BEYOND_TABLE : NCE_G10_P_RANGE);
    const double n = std::floor(p);
    if (p - n > 0.0002) return Error(NCE_G10_P_NOT_INTEGER);
    if (b.l_value == 1) {
        // For L1 P is a tool number up to tool_limit, whereas for L2 and L20 below it is a
        // coordinate system from 0 to 9.
        if (n < 0 || n > s_->tool_limit) return Error(NCE_G10_TOOL_BEYOND_TABLE);
        if (b.x_flag || b.y_flag) return Error(NCE_G10_TOOL_SIDEWAYS_OFFSET);
        return INTERP_OK;
    }
    if (n < 0 || n > 9) return Error(NCE_G10_P_RANGE);
    if (b.r_flag) return Error(NCE_COORDINATE_ROTATION);
    return INTERP_OK;
}
