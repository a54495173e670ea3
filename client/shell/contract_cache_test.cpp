#include "client/shell/contract_cache.h"

#include <gtest/gtest.h>

#include "client/shell/shell_test_support.h"
#include "platform/gbk.h"

namespace vk::shell {
namespace {

using testing::ByteImage;

CachedContract Contract(const std::string& exchange, const std::string& code, const std::string& name) {
  CachedContract c;
  c.fields = {exchange, GBK("上海期货交易所"), "c2", "carried3", code, name, "5", "200409", "0001", "10"};
  return c;
}

TEST(ContractCacheLayout, GoldenBytes) {
  std::vector<CachedContract> table = {Contract("SHFE", "cu0409", GBK("铜0409")),
                                       Contract("DCE", "a0409", GBK("豆一0409"))};
  table[1].closeRule = 1;
  ByteImage want(16 + 2 * 140);
  want.Text(0, "20040709").U32(12, 2);
  for (size_t r = 0; r < 2; ++r) {
    const size_t at = 16 + 140 * r;
    const auto& f = table[r].fields;
    want.Text(at + 0, f[0]).Text(at + 10, f[1]).Text(at + 30, f[2]).Text(at + 40, f[3]).Text(at + 60, f[4])
        .Text(at + 80, f[5]).Text(at + 100, f[6]).Text(at + 110, f[7]).Text(at + 120, f[8]).Text(at + 130, f[9])
        .Text(at + 139, r == 1 ? "1" : "0");  // the close-rule mark after the price tick's NUL
  }
  const std::string bytes = EncodeContractCache("20040709", table);
  EXPECT_EQ(bytes, want.bytes());

  ContractCache back;
  ASSERT_TRUE(DecodeContractCache(bytes, back));
  EXPECT_EQ(back.tradingDate, "20040709");
  EXPECT_TRUE(back.complete);
  EXPECT_TRUE(back.rulesKept);
  EXPECT_EQ(back.contracts, table);

  // Texts longer than their field are cut, leaving the NUL; a character is
  // never split.
  CachedContract longOne = Contract(std::string(15, 'E'), "cu0409", "");
  for (int i = 0; i < 12; ++i) longOne.fields[5] += GBK("铜");
  ASSERT_TRUE(DecodeContractCache(EncodeContractCache("2004070912345", {longOne}), back));
  EXPECT_EQ(back.tradingDate, "20040709123");
  EXPECT_EQ(back.contracts[0].fields[0], std::string(9, 'E'));
  EXPECT_EQ(back.contracts[0].fields[5], longOne.fields[5].substr(0, 18));
}

TEST(ContractCacheLayout, ShortAndHostileFiles) {
  const std::string good = EncodeContractCache("20040709", {Contract("SHFE", "cu0409", "x"), Contract("DCE", "a", "y")});
  ContractCache c;
  EXPECT_FALSE(DecodeContractCache("", c));
  EXPECT_FALSE(DecodeContractCache(good.substr(0, 15), c));

  ASSERT_TRUE(DecodeContractCache(good.substr(0, 16 + 140 + 139), c));
  EXPECT_FALSE(c.complete) << "a record is missing";
  EXPECT_EQ(c.contracts.size(), 1u) << "only the whole record";

  std::string hugeCount = good;
  hugeCount[12] = hugeCount[13] = hugeCount[14] = hugeCount[15] = '\xFF';
  ASSERT_TRUE(DecodeContractCache(hugeCount, c));
  EXPECT_FALSE(c.complete);
  EXPECT_EQ(c.contracts.size(), 2u);

  // No NUL anywhere: each text is its whole field (the price tick's last
  // byte is the close-rule mark, here not a mark at all).
  std::string noNuls(16 + 140, 'Z');
  noNuls[12] = 1, noNuls[13] = noNuls[14] = noNuls[15] = 0;
  ASSERT_TRUE(DecodeContractCache(noNuls, c));
  EXPECT_EQ(c.tradingDate, std::string(12, 'Z'));
  ASSERT_EQ(c.contracts.size(), 1u);
  EXPECT_EQ(c.contracts[0].fields[1], std::string(20, 'Z'));
  EXPECT_EQ(c.contracts[0].fields[9], std::string(9, 'Z'));
  EXPECT_FALSE(c.rulesKept);

  ASSERT_TRUE(DecodeContractCache(good + "extra", c));
  EXPECT_TRUE(c.complete);
  EXPECT_EQ(c.contracts.size(), 2u);
}

// The loading rule with a scripted contract query.
class ContractLoading : public testing::DataRootTest {
 protected:
  int Load(const std::string& date, ContractSource* source = nullptr) {
    message_.clear();
    log_.clear();
    return LoadContractsWithCache(
        date, table_,
        [this](std::vector<CachedContract>& rows, std::string& message) {
          ++queries_;
          rows = rows_;
          message = queryMessage_;
          return queryResult_;
        },
        message_, [this](const std::string& line) { log_.push_back(line); }, source);
  }
  std::vector<CachedContract> rows_ = {Contract("SHFE", "cu0409", GBK("铜0409")), Contract("DCE", "a0409", "a")};
  int queryResult_ = 1;
  std::string queryMessage_;
  int queries_ = 0;
  std::vector<CachedContract> table_;
  std::string message_;
  std::vector<std::string> log_;
};

TEST_F(ContractLoading, CacheOfTheTradingDateSavesTheQuery) {
  ContractSource source;
  ASSERT_EQ(Load("20040709", &source), 1);
  EXPECT_EQ(source, ContractSource::kQuery);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(table_, rows_);
  EXPECT_EQ(log_, std::vector<std::string>{GBK("查询合约[5008]成功。")});
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), EncodeContractCache("20040709", rows_));

  rows_.clear();  // a query now would give nothing
  table_ = {Contract("X", "stale", "")};
  ASSERT_EQ(Load("20040709", &source), 1);
  EXPECT_EQ(source, ContractSource::kCache);
  EXPECT_EQ(queries_, 1) << "no request sent";
  EXPECT_EQ(log_, std::vector<std::string>{GBK("从本地装载合约表。")});
  ASSERT_EQ(table_.size(), 2u);
  EXPECT_EQ(table_[0].fields[5], GBK("铜0409"));
}

TEST_F(ContractLoading, OtherDateIsRequeriedAndRewritten) {
  Write("res/CommCust/ContractInfo.dat", EncodeContractCache("20040708", {Contract("OLD", "old", "")}));
  ASSERT_EQ(Load("20040709"), 1);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(table_, rows_);
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), EncodeContractCache("20040709", rows_));
}

TEST_F(ContractLoading, EmptyOrFailedQueryLeavesTheCacheAlone) {
  const std::string old = EncodeContractCache("20040708", {Contract("OLD", "old", "")});
  Write("res/CommCust/ContractInfo.dat", old);

  rows_.clear();
  ASSERT_EQ(Load("20040709"), 1) << "a query with no rows";
  EXPECT_TRUE(table_.empty());
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), old);

  rows_ = {Contract("SHFE", "cu0409", "")};  // rows that arrived before the failure stay
  queryResult_ = 0;
  queryMessage_ = GBK("查询合约时，发生错误：%s断开");
  EXPECT_EQ(Load("20040709"), 0);
  EXPECT_EQ(message_, queryMessage_);
  EXPECT_EQ(log_, std::vector<std::string>{GBK("查询合约[5008]失败：") + queryMessage_});
  EXPECT_EQ(table_.size(), 1u);
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), old);
}

// After a same-day restart the contracts come from the cache with the same
// close rules the query gave at the first start.
TEST_F(ContractLoading, CloseRuleSurvivesTheCache) {
  rows_[0].closeRule = 0;  // today's lots need a close-today
  rows_[1].closeRule = 1;  // a close of today's lots goes out as a plain close
  ASSERT_EQ(Load("20040709"), 1);
  const std::vector<CachedContract> first = table_;
  ContractSource source;
  ASSERT_EQ(Load("20040709", &source), 1);
  EXPECT_EQ(source, ContractSource::kCache);
  EXPECT_EQ(table_, first);
}

// A cache written without the close-rule marks cannot say what the rules
// were: the query runs and the cache is rewritten with them.
TEST_F(ContractLoading, CacheWithoutCloseRulesIsRequeried) {
  rows_[1].closeRule = 1;
  std::string unmarked = EncodeContractCache("20040709", rows_);
  for (size_t r = 0; r < rows_.size(); ++r) unmarked[16 + 140 * r + 139] = '\0';
  Write("res/CommCust/ContractInfo.dat", unmarked);
  ContractSource source;
  ASSERT_EQ(Load("20040709", &source), 1);
  EXPECT_EQ(source, ContractSource::kQuery);
  EXPECT_EQ(table_, rows_);
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), EncodeContractCache("20040709", rows_));
}

TEST_F(ContractLoading, TruncatedCacheIsNotTrusted) {
  std::string cache = EncodeContractCache("20040709", rows_);
  Write("res/CommCust/ContractInfo.dat", cache.substr(0, cache.size() - 1));
  ASSERT_EQ(Load("20040709"), 1);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), cache) << "rewritten whole";
}

TEST_F(ContractLoading, CommonFolderIsRepaired) {
  Write("res/CommCust", "a file where the folder belongs");
  ASSERT_EQ(Load("20040709"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(Host("res/CommCust")));
  EXPECT_EQ(Read("res/CommCust/ContractInfo.dat"), EncodeContractCache("20040709", rows_));

  // The folder cannot be made: the table still loads, the cache is skipped.
  std::filesystem::remove_all(Host("res"));
  Write("res", "a file where the resource folder belongs");
  queries_ = 0;
  ASSERT_EQ(Load("20040709"), 1);
  EXPECT_EQ(queries_, 1);
  EXPECT_EQ(table_, rows_);
}

}  // namespace
}  // namespace vk::shell
