/*
 * Checks the JSON reply helpers against tables of replies and expected results: the success or
 * failure envelope check with its code and message, the reply text built from an error,
 * value-to-text conversion, compact copying, size formatting, and a listing reader that walks a
 * reply in pieces. The listing test uses the whole-text check as its reference, so each piecewise
 * answer must match it row by row.
 */
#include <gtest/gtest.h>

#include "shared/encode_util.h"
#include "shared/error_info.h"
#include "shared/json_listing.h"

// Each row gives the expected return, code and message. Any result string other than a
// case-insensitive failure counts as success. A failure needs a nonzero errno to pass its own code
// and text on, and a numeric string is accepted as the errno. An errno too large to convert yields
// 7304, while a msg that is present is still kept.
TEST(CheckJsonResult, EnvelopeTable) {
  struct Case { std::string reply; bool ok; int code; std::string msg; };
  const Case cases[] = {
      {" \r\n ", false, 7303, "response json string is empty"},
      {"{not json", false, 7303, "failed to parse json string"},
      {R"({"result":"SUCCESS"})", true, 0, ""},
      {R"({"result":"done"})", true, 0, ""},
      {R"({"result":"Failure"})", false, 7304, "received json string is invalid"},
      {R"({"result":"failure"})", false, 7304, "received json string is invalid"},
      {R"({"result":"failure","errno":0,"msg":""})", false, 7304, "received json string is invalid"},
      {R"({"result":"failure","errno":12,"msg":"x"})", false, 12, "x"},
      {R"({"result":"failure","errno":"605","msg":"busy"})", false, 605, "busy"},
      {R"({"result":null})", false, 7303, "no result item in json string"},
      {R"({"errno":1})", false, 7304, "return json string is error"},
      {R"([1,2])", false, 7304, "return json string is error"},
      {R"({"result":{"a":1}})", false, 7304, "return json string is error"},
      // Odd replies never stop the program: numbers beyond 64 bits and deep nesting.
      {R"({"result":"failure","errno":1e30,"msg":"x"})", false, 7304, "x"},
      {R"({"result":"failure","errno":18446744073709551615})", false, 7304, "received json string is invalid"},
      {std::string(5000, '['), false, 7303, "failed to parse json string"},
  };
  for (const auto& c : cases) {
    Json::Value v;
    // The code and message are seeded with -1 and "stale", so each successful row proves the call
    // resets them to 0 and empty.
    int code = -1;
    std::string msg = "stale";
    EXPECT_EQ(EncodeUtil::checkJsonResult(c.reply, v, code, msg), c.ok) << c.reply;
    EXPECT_EQ(code, c.code) << c.reply;
    EXPECT_EQ(msg, c.msg) << c.reply;
  }
}

// A successful check returns the parsed tree through its second argument, so callers can read
// further fields without parsing the text again.
TEST(CheckJsonResult, ParsedReplyIsHandedBack) {
  Json::Value v;
  int code;
  std::string msg;
  ASSERT_TRUE(EncodeUtil::checkJsonResult(R"({"result":"success","userid":"7"})", v, code, msg));
  EXPECT_EQ(v["userid"].asString(), "7");
}

TEST(ErrorInfo, ReplyTexts) {
  ErrorInfo e;
  EXPECT_EQ(e.toJson(), "{\"result\":\"success\"}\n");
  // The message is ignored while the code stays at its default.
  e.msg = "ignored";
  EXPECT_EQ(e.toJson(), "{\"result\":\"success\"}\n");
  // A nonzero code switches to the failure text, here through the static form of toJson; the
  // expected keys come out in alphabetical order with a trailing newline.
  e.code = 7303;
  e.msg = "no result item in json string";
  EXPECT_EQ(ErrorInfo::toJson(e), "{\"errno\":7303,\"msg\":\"no result item in json string\",\"result\":\"failure\"}\n");
}

TEST(JsonHelpers, JsonToStringByType) {
  Json::Value obj(Json::objectValue);
  Json::Value emptyArr(Json::arrayValue);
  Json::Value arr(Json::arrayValue);
  arr.append(1);
  struct Case { Json::Value v; std::string plain, withDefault; };
  // Rows give the result without and with a default of "D". The default replaces only a null, an
  // object, or a string that trims to empty. Doubles print with two decimals and booleans as 1.
  // Strings lose surrounding spaces and line breaks. A non-empty array prints as styled text, and
  // an empty array gives an empty string even when a default is passed.
  const Case cases[] = {
      {Json::Value(), "", "D"},
      {Json::Value(2.5), "2.50", "2.50"},
      {Json::Value(3), "3", "3"},
      {Json::Value(static_cast<Json::UInt64>(5)), "5", "5"},
      {Json::Value(true), "1", "1"},
      {Json::Value(" a\r\n"), "a", "a"},
      {Json::Value(" \r\n"), "", "D"},
      {arr, "[1]\n", "[1]\n"},
      {emptyArr, "", ""},
      {obj, "", "D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeUtil::jsonToString(c.v), c.plain) << c.v.toStyledString();
    EXPECT_EQ(EncodeUtil::jsonToString(c.v, "D"), c.withDefault) << c.v.toStyledString();
  }
  // getJsonString converts a present member to text and falls back to the default for a missing
  // key or a null value.
  Json::Value o;
  o["size"] = 10;
  EXPECT_EQ(EncodeUtil::getJsonString(o, "size", "0"), "10");
  EXPECT_EQ(EncodeUtil::getJsonString(o, "none", "0"), "0");
  EXPECT_EQ(EncodeUtil::getJsonString(Json::Value(), "size", "z"), "z");
}

TEST(JsonHelpers, CopyAndCompactText) {
  Json::Value src;
  src["b"] = "中";
  src["a"] = 1;
  Json::Value out;
  std::string text;
  ASSERT_TRUE(EncodeUtil::copyJsonValue(&src, out, text));
  EXPECT_EQ(out, src);
  EXPECT_EQ(text.front(), '{');
  // src gets b before a, yet the text starts with a, so the copy's text is compact with sorted
  // keys and ends in a newline.
  EXPECT_EQ(text.substr(0, 6), "{\"a\":1");
  EXPECT_EQ(text.back(), '\n');
  // A null source and an empty text both report failure.
  EXPECT_FALSE(EncodeUtil::copyJsonValue(nullptr, out, text));
  EXPECT_FALSE(EncodeUtil::getJsonValue("", out));
}

TEST(JsonHelpers, FormatSizeTable) {
  struct Case { int64_t n; const char* text; };
  // The table shows truncation rather than rounding: 1535/1024 = 1.499 gives 1.49KB, and 1048575
  // bytes gives 1023.99KB. Exactly one unit prints without decimals (1024 is 1KB, while 2048 is
  // 2.00KB), and zero or negative sizes print as 0B.
  const Case cases[] = {
      {0, "0B"}, {-5, "0B"}, {512, "512B"}, {1023, "1023B"}, {1024, "1KB"}, {1535, "1.49KB"},
      {1536, "1.50KB"}, {2048, "2.00KB"}, {1048575, "1023.99KB"}, {1048576, "1MB"},
      {1073741824, "1GB"}, {5368709120LL, "5.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUtil::formatSize(c.n), c.text) << c.n;
}

// A listing read in pieces answers exactly as the whole-text parse: the same
// check result, code and message, the same "files" entries. Plain replies are
// read in pieces; every other text falls back to the whole parse.
TEST(JsonListing, AnswersAsTheWholeTextParse) {
  // The entry carries escaped quotes, an array and a number, so each piecewise entry must equal
  // the whole parse field by field.
  const std::string entry = R"({"id":"7","path":"/a \"b\"/c","privilege":["download","upload"],"size":12})";
  struct Case {
    std::string reply;
    bool inPieces;
  };
  // inPieces says whether the listing walks the text itself. Comments, trailing commas or text,
  // duplicate or escaped keys, a byte-order mark, deep nesting and any malformed token all send it
  // to the whole parse. A bad entry does the same even when the result is failure.
  const Case cases[] = {
      {R"({"result":"success","total":2,"files":[)" + entry + "," + entry + "]}", true},
      {" \r\n{ \"files\" : [ ] , \"result\" : \"success\" }\t\n", true},
      {R"({"result":"success","files":[1,-2.5e3,true,null,"x",[],{}]})", true},
      {R"({"result":"success","files":null})", true},
      {R"({"result":"success","files":{"a":1}})", true},
      {R"({"result":"success"})", true},
      {R"({"result":"failure","errno":"605","msg":"busy","files":[]})", true},
      {R"({"result":"failure","errno":12,"files":[tru]})", false},  // a bad entry outweighs the failure
      {R"({"errno":1,"files":[1]})", true},
      {R"({})", true},
      // What the walk leaves to the whole parse.
      {"", false},
      {" \r\n ", false},
      {"{not json", false},
      {R"([{"result":"success"}])", false},
      {R"({"result":"success","files":[1]} trailing)", false},
      {R"({"result":"success","files":[1.2.3]})", false},
      {R"({"result":"success","files":[1,]})", false},
      {R"({"result":"success","files":[,1]})", false},
      {R"({"result":"success","files":[1 2]})", false},
      {R"({"result":"success","files":[1]/* note */})", false},
      {R"({"result":"success",/* note */"files":[1]})", false},
      {R"({"result":"success","files":[{"a":1,}]})", false},
      {R"({"result":"success","files":[1],"files":[2,3]})", false},
      {R"({"result":"success","fil\u0065s":[1]})", false},
      {R"({"":1,})", false},
      {"\xEF\xBB\xBF{\"result\":\"success\",\"files\":[]}", false},
      {R"({"result":"success","files":[)" + std::string(600, '[') + std::string(600, ']') + "]}", false},
      {R"({"result":"success","files":[)" + std::string(5000, '[') + "]}", false},
      {R"({"result":"success","files":["unclosed]})", false},
      {R"({"result":"success","files":[1],"x":tru})", false},
  };
  for (const Case& c : cases) {
    Json::Value tree;
    int wantCode = -1, gotCode = -2;
    std::string wantMsg, gotMsg;
    // The whole-text check is the reference for every answer of the listing and of checkJsonReply.
    const bool want = EncodeUtil::checkJsonResult(c.reply, tree, wantCode, wantMsg);
    JsonListing listing(c.reply);
    EXPECT_EQ(listing.check(gotCode, gotMsg), want) << c.reply;
    EXPECT_EQ(gotCode, wantCode) << c.reply;
    EXPECT_EQ(gotMsg, wantMsg) << c.reply;
    EXPECT_EQ(listing.readInPieces(), c.inPieces) << c.reply;
    int code = -3;
    std::string msg;
    // checkJsonReply must agree on the return value and the code without handing back a tree.
    EXPECT_EQ(EncodeUtil::checkJsonReply(c.reply, code, msg), want) << c.reply;
    EXPECT_EQ(code, wantCode) << c.reply;
    // Entries are compared only for replies the check accepts.
    if (!want) continue;
    const Json::Value& files = tree["files"];
    // hasList and listIsNull mirror the type of the files member; an absent, null or object files
    // member gives size 0.
    EXPECT_EQ(listing.hasList(), files.isArray()) << c.reply;
    EXPECT_EQ(listing.listIsNull(), files.isNull()) << c.reply;
    ASSERT_EQ(listing.size(), files.isArray() ? files.size() : 0u) << c.reply;
    for (size_t i = 0; i < listing.size(); ++i) {
      Json::Value e;
      ASSERT_TRUE(listing.entry(i, e)) << c.reply;
      EXPECT_EQ(e, files[static_cast<Json::ArrayIndex>(i)]) << c.reply << " entry " << i;
    }
    // Asking for the entry one past the last returns false.
    Json::Value past;
    EXPECT_FALSE(listing.entry(listing.size(), past));
  }
}
