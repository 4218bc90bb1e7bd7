#pragma once

// Every text the window program shows, once each, as the GBK bytes it is at
// run time, with its readable form beside it. (The core's own messages are in
// core/messages.h.) Byte escapes keep every compiler's output the same
// whatever its execution character set; a hex escape swallows every hex digit
// after it, hence the split literals before digits and Latin letters.

#include "site_config.h"

// ---- The window

// "KorvelSievraV3"
inline constexpr char kMainWindowTitle[] = "KorvelSievraV3";

// "原始文本             需剔除文本            余下文本": one line, the three
// captions spaced by runs of 13 and 12 blanks to stand over their boxes.
inline constexpr char kColumnCaptionText[] =
    "\xD4\xAD\xCA\xBC\xCE\xC4\xB1\xBE             \xD0\xE8\xCC\xDE\xB3\xFD\xCE\xC4\xB1\xBE"
    "            \xD3\xE0\xCF\xC2\xCE\xC4\xB1\xBE";
// "如：" CR LF "11111" CR LF "22222" CR LF "33333" CR LF "44444": an original list.
inline constexpr char kFirstExampleText[] = "\xC8\xE7\xA3\xBA\r\n11111\r\n22222\r\n33333\r\n44444";
// "如：" CR LF "22222" CR LF "33333" CR LF: a removal list.
inline constexpr char kSecondExampleText[] = "\xC8\xE7\xA3\xBA\r\n22222\r\n33333\r\n";
// "结果：" CR LF "11111" CR LF "44444": the result.
inline constexpr char kThirdExampleText[] = "\xBD\xE1\xB9\xFB\xA3\xBA\r\n11111\r\n44444";

// "开始"
inline constexpr char kStartButtonText[] = "\xBF\xAA\xCA\xBC";

// "官网：" HOST "　即时通讯：" NUMBER "　聊天·网店·邮件营销软件": the site link's
// one line: the maker's site, contact number and chat, shop and e-mail
// marketing software.
inline constexpr char kSiteLinkCaption[] =
    "\xB9\xD9\xCD\xF8\xA3\xBA" KORVEL_WEB_HOST "\xA1\xA1\xBC\xB4\xCA\xB1\xCD\xA8\xD1\xB6\xA3\xBA" KORVEL_CONTACT_NUMBER
    "\xA1\xA1\xC1\xC4\xCC\xEC\xA1\xA4\xCD\xF8\xB5\xEA\xA1\xA4\xD3\xCA\xBC\xFE\xD3\xAA\xCF\xFA\xC8\xED\xBC\xFE";

// The home page the site link opens, and the page the web panel shows first.
inline constexpr char kWebAddress[] = KORVEL_WEB_ADDRESS;
inline constexpr char kStartPageAddress[] = KORVEL_START_PAGE_ADDRESS;

// ---- Fatal errors of the window program

// "载入启动窗口失败": the window or one of its controls could not be made.
inline constexpr char kMessageLoadFailed[] = "\xD4\xD8\xC8\xEB\xC6\xF4\xB6\xAF\xB4\xB0\xBF\xDA\xCA\xA7\xB0\xDC";
// "指定窗口尚未载入": a box is read after the window is gone.
inline constexpr char kMessageWindowNotLoaded[] = "\xD6\xB8\xB6\xA8\xB4\xB0\xBF\xDA\xC9\xD0\xCE\xB4\xD4\xD8\xC8\xEB";
// "指定窗口或窗口组件不存在或尚未载入": a control is used after it is gone.
inline constexpr char kMessageControlNotLoaded[] =
    "\xD6\xB8\xB6\xA8\xB4\xB0\xBF\xDA\xBB\xF2\xB4\xB0\xBF\xDA\xD7\xE9\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA\xBB\xF2\xC9\xD0"
    "\xCE\xB4\xD4\xD8\xC8\xEB";
// "无法找到指定DLL库文件中的输出命令“" NAME "”": the thread-start function
// cannot be found by NAME in any system library.
inline constexpr char kMessageNoExportHead[] =
    "\xCE\xDE\xB7\xA8\xD5\xD2\xB5\xBD\xD6\xB8\xB6\xA8" "DLL\xBF\xE2\xCE\xC4\xBC\xFE"
    "\xD6\xD0\xB5\xC4\xCA\xE4\xB3\xF6\xC3\xFC\xC1\xEE\xA1\xB0";
inline constexpr char kMessageNoExportTail[] = "\xA1\xB1";

// ---- The fatal error box

// "错误": its caption.
inline constexpr char kFatalErrorCaption[] = "\xB4\xED\xCE\xF3";
// "运行时出错!": its first line.
inline constexpr char kFatalErrorHeading[] = "\xD4\xCB\xD0\xD0\xCA\xB1\xB3\xF6\xB4\xED!";
// "错误代码：": before the code.
inline constexpr char kFatalErrorCodeLabel[] = "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xA3\xBA";
// "错误信息：": before the message.
inline constexpr char kFatalErrorMessageLabel[] = "\xB4\xED\xCE\xF3\xD0\xC5\xCF\xA2\xA3\xBA";
