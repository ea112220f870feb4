/*
 * Lets scripts read, set, format and compare a date and time value. Each script object owns its
 * CDateTime and deletes it, so the methods need no test for a vanished value. Both setters share
 * SetFromParts, which checks the arguments, fills the gaps from the current value and then writes
 * date and time separately. Methods that take a second Datetime resolve it through OtherValue,
 * which reports the argument error itself.
 */
#include "script/datetimeproxy.h"

#include "foundation/datetime.h"

#include <cmath>

namespace {

constexpr long kYear = FourCharCode("year"), kMonth = FourCharCode("mon "), kDay = FourCharCode("day "),
               kHour = FourCharCode("hour"), kMinute = FourCharCode("min "), kSecond = FourCharCode("sec "),
               kGMTHour = FourCharCode("uhr "), kGMTMinute = FourCharCode("umin"), kGMTSecond = FourCharCode("usec"),
               kDayOfWeek = FourCharCode("dofw"), kDayOfYear = FourCharCode("dofy"), kStatus = FourCharCode("stat");

// The constants: the day names 1 to 7 and the status values 1 to 18.
bool ConstantValue(long id, long& value)
{
    // The constant's value is its position plus one, so the order matters: "dsun" gives 1 and
    // "dsat" gives 7.
    static constexpr long kDays[] = {FourCharCode("dsun"), FourCharCode("dmon"), FourCharCode("dtue"),
                                     FourCharCode("dwed"), FourCharCode("dthu"), FourCharCode("dfri"),
                                     FourCharCode("dsat")};
    for (long i = 0; i < 7; ++i)
        if (kDays[i] == id) {
            value = i + 1;
            return true;
        }
    // s001 .. s018
    if (((id >> 24) & 0xFF) == 's') {
        // For "s013" the digits are 0, 1 and 3, and n becomes 13.
        const int digits[3] = {static_cast<int>((id >> 16) & 0xFF) - '0', static_cast<int>((id >> 8) & 0xFF) - '0',
                               static_cast<int>(id & 0xFF) - '0'};
        const long n = digits[0] * 100 + digits[1] * 10 + digits[2];
        // Characters that are not digits fall outside 0 to 9 and are refused, so "sec ", which
        // also begins with "s", is not mistaken for a constant. "s019" fails on the upper limit.
        if (digits[0] == 0 && digits[1] >= 0 && digits[1] <= 9 && digits[2] >= 0 && digits[2] <= 9 && n >= 1 && n <= 18) {
            value = n;
            return true;
        }
    }
    return false;
}

} // namespace

const CDateTimeProxyObject::Row CDateTimeProxyObject::kMethodTable[] = {
    {FourCharCode("SCUR"), &CDateTimeProxyObject::SetCurrent},
    {FourCharCode("FSDA"), &CDateTimeProxyObject::FmtShortDate},
    {FourCharCode("FSTI"), &CDateTimeProxyObject::FmtShortTime},
    {FourCharCode("FSDT"), &CDateTimeProxyObject::FmtShortDateTime},
    {FourCharCode("DBTW"), &CDateTimeProxyObject::DaysBetween},
    {FourCharCode("ADAY"), &CDateTimeProxyObject::AddDays},
    {FourCharCode("SDT "), &CDateTimeProxyObject::SetDateTime},
    {FourCharCode("SDTU"), &CDateTimeProxyObject::SetGMTDateTime},
    {FourCharCode("COMP"), &CDateTimeProxyObject::Compare},
    {0, nullptr},
};

// Takes over the value: the destructor deletes it, so the caller must not.
CDateTimeProxyObject::CDateTimeProxyObject(CDateTime* value) : TZuboScriptProxy(value), fValue(value) {}

void RegisterDateTimeProxyMaker()
{
    // Gives CDateTime a way to make its script object without naming this class.
    CDateTime::SetProxyMaker([](CDateTime* value) { return new CDateTimeProxyObject(value); });
}

CDateTimeProxyObject::~CDateTimeProxyObject()
{
    delete fValue;
}

CString CDateTimeProxyObject::GetIDString()
{
    CString text = "Datetime ";
    text += fValue->FmtShortDateTime();
    return text;
}

bool CDateTimeProxyObject::GetProperty(etSymbolType& type, utSymbolValue& value, long id)
{
    long number = 0;
    switch (id) {
    case kYear: number = fValue->GetYear(); break;
    case kMonth: number = fValue->GetMonth(); break;
    case kDay: number = fValue->GetDay(); break;
    case kHour: number = fValue->GetHour(); break;
    case kMinute: number = fValue->GetMinute(); break;
    case kSecond: number = fValue->GetSecond(); break;
    case kGMTHour: number = fValue->GetGMTHour(); break;
    case kGMTMinute: number = fValue->GetGMTMinute(); break;
    case kGMTSecond: number = fValue->GetGMTSecond(); break;
    case kDayOfWeek: number = fValue->GetDayOfWeek(); break;
    case kDayOfYear: number = fValue->GetDayOfYear(); break;
    case kStatus: number = fValue->GetStatus(); break;
    // Constants are tried after the value properties; an id that is neither makes the read fail.
    default:
        if (!ConstantValue(id, number))
            return false;
    }
    LoadFieldAsProperty(type, value, number);
    return true;
}

bool CDateTimeProxyObject::SetProperty(etSymbolType, utSymbolValue, long id)
{
    // The constants take any value and keep theirs; the value properties are read-only.
    long ignored = 0;
    // ConstantValue serves purely as a membership test here, and the number it finds is dropped.
    return ConstantValue(id, ignored);
}

bool CDateTimeProxyObject::SetCurrent(tProxyMethodCall&)
{
    fValue->SetCurrent();
    return true;
}

bool CDateTimeProxyObject::FmtShortDate(tProxyMethodCall& call)
{
    call.ReturnString(fValue->FmtShortDate());
    return true;
}

bool CDateTimeProxyObject::FmtShortTime(tProxyMethodCall& call)
{
    call.ReturnString(fValue->FmtShortTime());
    return true;
}

bool CDateTimeProxyObject::FmtShortDateTime(tProxyMethodCall& call)
{
    call.ReturnString(fValue->FmtShortDateTime());
    return true;
}

// Returns the other object's own value, not a copy. On null the error is already set, so callers
// simply return false.
CDateTime* CDateTimeProxyObject::OtherValue(tProxyMethodCall& call)
{
    if (call.Kind(0) == kSymObject && call.Arg(0).fValue.fObject) {
        // The argument may be a script object of any class: the dynamic_cast reaches the base that
        // has ClassID, and the class code then justifies the static_cast.
        auto* other = dynamic_cast<CZuboScriptProxyObject*>(call.Arg(0).fValue.fObject);
        if (other && other->ClassID() == FourCharCode("DATE"))
            return static_cast<CDateTimeProxyObject*>(other)->GetRealObject();
    }
    ReportArgError(call.error, 142, 0);
    return nullptr;
}

bool CDateTimeProxyObject::DaysBetween(tProxyMethodCall& call)
{
    CDateTime* other = OtherValue(call);
    if (!other)
        return false;
    call.ReturnInteger(fValue->DaysBetween(*other));
    return true;
}

bool CDateTimeProxyObject::AddDays(tProxyMethodCall& call)
{
    // The parameter is a number, so a given value arrives as a Float.
    if (call.Kind(0) != kSymFloat || !std::isfinite(call.Arg(0).fValue.fFloat) ||
        std::fabs(call.Arg(0).fValue.fFloat) > 1.0e8) {
        ReportArgError(call.error, 142, 0);
        return false;
    }
    // The fraction is cut toward zero, so 1.9 adds one day and -1.9 goes back one. The finite and
    // size tests above keep the conversion to long within range.
    fValue->AddDays(static_cast<long>(std::trunc(call.Arg(0).fValue.fFloat)));
    return true;
}

// Slots are year, month, day, hour, minute, second. An omitted argument is only marked as not
// given; its slot in parts is left for the caller to fill.
bool CDateTimeProxyObject::ParseSetDate(tProxyMethodCall& call, int (&parts)[6], bool (&given)[6])
{
    // Limits apply after truncation: a month of 12.9 counts as 12 and passes, 13.0 is refused.
    // Each component is judged alone, so day 31 passes for every month.
    static constexpr int kLow[6] = {100, 1, 0, 0, 0, 0};
    static constexpr int kHigh[6] = {2147483647, 12, 31, 23, 59, 59};
    for (int i = 0; i < 6; ++i) {
        given[i] = call.Given(i);
        if (!given[i])
            continue;
        // Another kind is read as 0.0 to avoid taking its value for a Float, then refused by the
        // kind test. The finite test is needed because NaN compares false with both limits.
        const double number = call.Kind(i) == kSymFloat ? call.Arg(i).fValue.fFloat : 0.0;
        const double whole = std::trunc(number);
        if (call.Kind(i) != kSymFloat || !std::isfinite(number) || whole < kLow[i] || whole > kHigh[i]) {
            ReportArgError(call.error, 142, i);
            return false;
        }
        parts[i] = static_cast<int>(whole);
    }
    return true;
}

bool CDateTimeProxyObject::SetFromParts(tProxyMethodCall& call, bool gmt)
{
    int parts[6] = {};
    bool given[6] = {};
    if (!ParseSetDate(call, parts, given))
        return false;
    // A component not given keeps the value's current one (local, or GMT for the GMT setter's
    // time); without a current one the smallest value is used.
    int current[6] = {-1, -1, -1, -1, -1, -1};
    // The local values are read first and the GMT time then replaces just the last three, so the
    // date slots stay local for both setters.
    fValue->GetLocal(current[0], current[1], current[2], current[3], current[4], current[5]);
    if (gmt)
        fValue->GetGMTTime(current[3], current[4], current[5]);
    static constexpr int kFallback[6] = {1970, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        if (!given[i])
            parts[i] = current[i] >= 0 ? current[i] : kFallback[i];
    // Date and time are written only if one of their own components was given. With just month 5
    // given for 10 March 2020, SetDate receives 2020, 5, 10 and the time is not written. The date
    // goes first, so a new time is set on the new date.
    if (given[0] || given[1] || given[2])
        fValue->SetDate(parts[0], parts[1], parts[2]);
    if (given[3] || given[4] || given[5]) {
        if (gmt)
            fValue->SetTimeGMT(parts[3], parts[4], parts[5]);
        else
            fValue->SetTime(parts[3], parts[4], parts[5]);
    }
    // The script gets 1 or 0 according to the value's own status, which is where a combination
    // such as 31 February is judged; an argument out of range has already failed the call.
    call.ReturnInteger(fValue->GetStatus() == dtsNoError ? 1 : 0);
    return true;
}

bool CDateTimeProxyObject::SetDateTime(tProxyMethodCall& call)
{
    return SetFromParts(call, false);
}

bool CDateTimeProxyObject::SetGMTDateTime(tProxyMethodCall& call)
{
    return SetFromParts(call, true);
}

bool CDateTimeProxyObject::Compare(tProxyMethodCall& call)
{
    CDateTime* other = OtherValue(call);
    if (!other)
        return false;
    // Gives -1 when this value is the earlier one, 1 when it is the later one, and 0 when neither
    // comparison holds.
    call.ReturnInteger(*fValue < *other ? -1 : *fValue > *other ? 1 : 0);
    return true;
}
