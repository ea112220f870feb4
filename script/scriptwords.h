// Token numbers of the KSL keyword dictionary (positions in gDictionary).
#pragma once

// Every value is written out, so the order of the lines carries no meaning: kWCommand (101) stands
// before kWProperty (100). The numbers have gaps, for instance 2, 51 to 57, 61 and 68, which have
// no name here. A number must stay equal to its word's place in the dictionary, so inserting a
// name must not shift the others.
enum etScriptWord {
    kWEOF = 1, kWString = 3, kWSub = 4, kWOn = 5, kWWith = 6, kWRepeat = 7, kWIf = 8, kWReturn = 9,
    kWBreak = 10, kWContinue = 11, kWError = 12, kWTry = 13, kWNumber = 14, kWDot = 15, kWPlus = 16,
    kWMinus = 17, kWStar = 18, kWSlash = 19, kWLeftParen = 20, kWRightParen = 21, kWEquals = 22,
    kWFor = 23, kWWhile = 24, kWUntil = 25, kWTo = 26, kWBy = 27, kWEndRepeat = 28, kWEndIf = 29,
    kWElse = 30, kWEndTry = 31, kWEndSub = 32, kWIn = 33, kWTimes = 34, kWForever = 35, kWFrom = 36,
    kWLeftBracket = 37, kWRightBracket = 38, kWLeftBrace = 39, kWRightBrace = 40, kWColon = 41,
    kWGreaterEqual = 42, kWLessEqual = 43, kWNotEqual = 44, kWLess = 45, kWGreater = 46, kWNot = 47,
    kWPower = 48, kWOr = 49, kWAnd = 50, kWWriteLog = 58, kWComma = 59, kWSemicolon = 60,
    kWDialog = 62, kWSelf = 63, kWStartup = 64, kWExit = 65, kWStop = 66, kWEndOn = 67, kWXor = 69,
    kWName = 70, kWThen = 74, kWTrue = 75, kWFalse = 76, kWBlockOpen = 77, kWBlockClose = 78,
    kWCall = 84, kWBeep = 85, kWYarlo = 86, kWCommand = 101, kWProperty = 100, kWInvoke = 105,
    kWRecover = 108, kWGroup = 109, kWTimeout = 110, kWNo = 111, kWEndWith = 112, kWOption = 115,
    kWPrivate = 116, kWAmpersand = 117, kWBar = 118
};
