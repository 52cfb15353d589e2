/*
 * Makes up a television listing and gives it out both as the HTML pages of a listing site and as
 * an XMLTV document. broadcastDay draws one station's programmes for one broadcast day from a
 * generator seeded with the site's seed, the area, the station and the day, and schedule picks
 * from such days the blocks that touch a span of time. pageText lays those blocks out as a table,
 * and writeDemoXmltv writes blocks from the same schedule, so both outputs tell of the same
 * programmes. The sequence of random draws is the state shared by the content functions: a draw
 * added, dropped or moved changes what follows it in that station's day.
 */
#include "tools/DemoSite.h"

#include "data/Areas.h"
#include "platform/DateTime.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringEncoder>
#include <QXmlStreamWriter>

#include <array>
#include <cmath>
#include <span>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------------------------
// Deterministic randomness: SplitMix64, the same on every platform and library.

quint64 mix(quint64 x) {
    // The sum and the products wrap modulo 2^64, which is well defined for unsigned numbers.
    // Without the addition an input of 0 would pass through the shifts and products as 0, and a
    // generator seeded with it would stay there.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Each draw mixes the state and returns it as the result, so the sequence depends on nothing but
// the seed and the number of draws so far. The content functions take it by reference; a copy
// would hand out the same values a second time.
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(mix(seed)) {}
    quint64 next() { return m_state = mix(m_state); }
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without a draw, so such a call does not
    // shift the values that come after it.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<quint64>(n)); }
    // below(100) gives 0 to 99, so chance(15) holds for 0 to 14. One draw is spent whatever the
    // answer.
    bool chance(int percent) { return below(100) < percent; }
    // The caller's array is built before the draw in here, so the draws inside all of its
    // alternatives are spent, also those of the alternatives that are not picked. The choice made
    // therefore does not change how many draws follow from it.
    template <typename T, size_t N> T pick(const std::array<T, N>& a) {
        return a[static_cast<size_t>(below(N))];
    }
    // The pool must have at least one entry: for an empty one below returns 0 and the index would
    // lie past the end.
    QString word(std::span<const char* const> pool) {
        return QString::fromUtf8(pool[static_cast<size_t>(below(static_cast<int>(pool.size())))]);
    }

private:
    quint64 m_state;
};

// Each part is mixed in before the next one is added, so the same numbers in another order give
// another key. Parts left out count as 0: key(a, b) equals key(a, b, 0, 0).
quint64 key(quint64 a, quint64 b, quint64 c = 0, quint64 d = 0) {
    return mix(mix(mix(mix(a) ^ b) ^ c) ^ d);
}

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// ---------------------------------------------------------------------------------------------
// Word pools. Every sign is in JIS X 0208, so the pages encode in ISO-2022-JP without loss.

constexpr const char* kNouns[] = {"恋",   "夏",   "海",   "星",   "風",   "花",   "空",   "家族",
                                  "約束", "旅路", "青春", "未来", "刑事", "探偵", "医者", "先生",
                                  "天使", "少年", "少女", "記憶", "奇跡", "秘密", "真実", "太陽",
                                  "月夜", "雪",   "桜",   "港",   "絆",   "夢",   "嵐",   "虹"};
// The length of a pool is the modulus of the draw in word. A new entry changes which words an
// existing seed picks from that pool, but not how many draws are made, so genres and times stay
// the same.
constexpr const char* kPlaces[] = {"京都", "函館", "金沢",     "長崎", "伊豆", "軽井沢", "札幌",
                                   "那覇", "松山", "飛騨高山", "倉敷", "小樽", "鎌倉",   "奈良",
                                   "日光", "熊野", "尾道",     "萩",   "弘前", "宮島"};
constexpr const char* kSurnames[] = {"佐藤", "鈴木", "高橋",   "田中", "渡辺",   "伊藤", "山本", "中村",
                                     "小林", "加藤", "吉田",   "山田", "佐々木", "山口", "松本", "井上",
                                     "木村", "林",   "清水",   "森",   "池田",   "橋本", "石川", "前田",
                                     "藤田", "岡田", "長谷川", "村上", "近藤",   "坂本"};
constexpr const char* kGivenNames[] = {"太郎", "花子",   "健一", "美穂",   "大輔", "由美", "誠",
                                       "恵子", "浩二",   "明美", "翔",     "直子", "修",   "陽子",
                                       "剛",   "真理子", "拓也", "久美子", "隆",   "幸子", "和也",
                                       "智子", "達也",   "裕子", "博",     "京子", "哲也", "礼子"};
constexpr const char* kForeignNames[] = {"トム・ハンクス",       "メグ・ライアン",     "ブルース・ウィリス",
                                         "ジョディ・フォスター", "ハリソン・フォード", "シャロン・ストーン",
                                         "ケビン・コスナー",     "ジュリア・ロバーツ", "ロバート・デ・ニーロ",
                                         "ニコラス・ケイジ"};
constexpr const char* kMovieTitles[] = {
    "ラスト・ミッション", "ミッドナイト・ラン", "ブルー・オーシャン", "遥かなる大地",     "ゴールデン・アイ",
    "沈黙の要塞",         "永遠の約束",         "摩天楼の影",         "ワイルド・ハート", "ダーク・シティ",
    "明日への扉",         "砂漠の追跡者",       "ザ・チェイス",       "黄昏の街角"};
constexpr const char* kCountries[] = {"アメリカ", "イギリス", "フランス", "イタリア",
                                      "日本",     "香港",     "ドイツ"};
// The baseball case in content indexes this table with draws from 0 to 11, so it has to keep
// twelve entries.
constexpr const char* kTeams[] = {"巨人", "阪神",     "中日",     "横浜",       "広島",   "ヤクルト",
                                  "西武", "ダイエー", "日本ハム", "オリックス", "ロッテ", "近鉄"};
constexpr const char* kStadiums[] = {"東京ドーム", "甲子園",       "ナゴヤドーム", "横浜スタジアム",
                                     "神宮球場",   "広島市民球場", "西武ドーム",   "福岡ドーム"};
constexpr const char* kFoods[] = {"肉じゃが",       "さばのみそ煮", "茶わん蒸し",     "鶏の照り焼き",
                                  "かぼちゃの煮物", "春巻き",       "ちらしずし",     "豚汁",
                                  "天ぷら",         "麻婆豆腐",     "ロールキャベツ", "おでん"};
constexpr const char* kSubjects[] = {"数学", "英語", "国語", "日本史", "世界史",
                                     "化学", "物理", "地理", "生物"};
constexpr const char* kTopics[] = {"地球温暖化",     "巨大地震に備える", "シルクロード", "宇宙への挑戦",
                                   "海の生命",       "ふるさとの祭り",   "医療の最前線", "日本の職人",
                                   "野生動物の楽園", "古代文明の謎"};
constexpr const char* kNewsTopics[] = {"国会審議",   "景気の動向", "各地の天気", "スポーツ",
                                       "為替と株価", "交通情報",   "国際情勢",   "地域の話題"};

// ---------------------------------------------------------------------------------------------
// Stations.

struct FixedStation {
    // The column heading as the pages show it, with the channel in front; stationName derives the
    // shorter name from it.
    const char* header;
    DemoStationKind kind;
};

// Used for area 12. The position in the table is the station index, which goes into the seed of
// broadcastDay, so a row put in between gives the stations after it other programmes.
constexpr FixedStation kTokyo[] = {
    {"１ｃｈＮＨＫ総合", DemoStationKind::NhkGeneral},
    {"３ｃｈＮＨＫ教育", DemoStationKind::NhkEducation},
    {"４ｃｈ日本テレビ", DemoStationKind::Commercial},
    {"６ｃｈＴＢＳ", DemoStationKind::Commercial},
    {"８ｃｈフジテレビ", DemoStationKind::Commercial},
    {"１０ｃｈテレビ朝日", DemoStationKind::Commercial},
    {"１２ｃｈテレビ東京", DemoStationKind::Commercial},
    {"ＢＳ５ＷＯＷＯＷ", DemoStationKind::SatelliteMovie},
    {"ＢＳ７ＮＨＫ衛星第１", DemoStationKind::SatelliteNhk},
    {"ＢＳ９ＮＨＫ衛星第２", DemoStationKind::SatelliteNhk},
};

// Used for area 27, with the same bearing of the row order on the programmes.
constexpr FixedStation kOsaka[] = {
    {"２ｃｈＮＨＫ総合", DemoStationKind::NhkGeneral},
    {"４ｃｈ毎日放送", DemoStationKind::Commercial},
    {"６ｃｈ朝日放送", DemoStationKind::Commercial},
    {"８ｃｈ関西テレビ", DemoStationKind::Commercial},
    {"１０ｃｈ読売テレビ", DemoStationKind::Commercial},
    {"１２ｃｈＮＨＫ教育", DemoStationKind::NhkEducation},
    {"１９ｃｈテレビ大阪", DemoStationKind::Commercial},
    {"ＢＳ５ＷＯＷＯＷ", DemoStationKind::SatelliteMovie},
    {"ＢＳ７ＮＨＫ衛星第１", DemoStationKind::SatelliteNhk},
};

// stations puts the area's name in place of %1 and uses the patterns from the first on, one for
// each local station. It needs up to five of them, the number listed here.
constexpr const char* kLocalPatterns[] = {"%1放送", "%1テレビ", "テレビ%1", "%1朝日放送", "%1中央テレビ"};
constexpr const char* kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Turns each decimal digit into its full-width sign, so 12 becomes １２. The number must not be
// negative, as a minus sign would give an index before the start of kDigits.
QString fullWidthNumber(int n) {
    QString s;
    for (QChar c : QString::number(n))
        s += u(kDigits[c.unicode() - '0']);
    return s;
}

// Only a single-character channel matches the first test. In １０ｃｈテレビ朝日 the second and third
// characters are ０ｃ, so that header comes back whole, while ３ｃｈＮＨＫ教育 gives ＮＨＫ教育.
QString stationName(const QString& header) {
    // The site's one-character channel prefixes ("１ｃｈ", "ＢＳ５") are what the day file drops.
    if (header.mid(1, 2) == u("ｃｈ") || header.left(2) == u("ＢＳ")) return header.mid(3);
    return header;
}

DemoStation makeStation(const QString& header, DemoStationKind kind) {
    return DemoStation{header, stationName(header), kind};
}

// ---------------------------------------------------------------------------------------------
// Programme content by genre.

enum class Genre {
    News,
    Weather,
    Morning,
    Drama,
    Anime,
    Variety,
    Movie,
    Baseball,
    Sports,
    Documentary,
    Cooking,
    Education,
    Music,
    Shopping,
    Kids,
    Period,
    Quiz,
    Mini,
    Closedown
};

// The text and marks of one programme before it has a time; broadcastDay copies them into a
// DemoProgramme. The lists hold bare image names such as sai, which imageTag turns into a picture
// for the page and demoImageSymbol into a sign for XMLTV.
struct Content {
    QString title, detail;
    QStringList beforeTitle, beforeDetail, afterDetail;
    // Asks programmeCell to print the end time after the detail, where the images of afterDetail
    // would otherwise stand.
    bool endInParentheses = false;
};

// Concatenation in a braced list: its parts are evaluated left to right, so the random draws
// inside them happen in the same order with every compiler.
QString cat(std::initializer_list<QString> parts) {
    QString s;
    for (const QString& p : parts)
        s += p;
    return s;
}

QString num(int n) {
    return QString::number(n);
}

// Spends two draws, the surname first.
QString person(Rng& r) {
    return cat({r.word(kSurnames), r.word(kGivenNames)});
}

// The separator is drawn once, before the names, so one list does not mix the two kinds of comma.
// That draw is spent even when count is 0.
QString performers(Rng& r, int count) {
    // Lists on the site mostly use 、 and now and then the full-width comma.
    const QString sep = r.chance(15) ? u("，") : u("、");
    QString s;
    for (int i = 0; i < count; ++i)
        s += (i ? sep : QString()) + person(r);
    return s;
}

// A sentence or two of description, as the site's longer entries carry.
QString story(Rng& r) {
    // The last of the seven values, 6, falls to the default. The cases spend different numbers of
    // draws, so the sentence picked here also moves what is drawn after it.
    switch (r.below(7)) {
    case 0:
        return cat({r.word(kPlaces), u("を舞台に、"), r.word(kNouns), u("と"), r.word(kNouns),
                    u("をめぐる物語が展開する。")});
    case 1:
        return cat({u("今回は"), r.word(kPlaces), u("を訪ね、"), r.word(kFoods), u("の名店を紹介する。")});
    case 2:
        return cat({person(r), u("が"), r.word(kPlaces), u("の魅力をたっぷりと伝える。")});
    case 3:
        return cat(
            {u("人気シリーズの最新作。"), r.word(kNouns), u("に隠された"), r.word(kNouns), u("とは？")});
    case 4:
        return cat({u("ゲストに"), person(r), u("を迎えて、懐かしの名曲を届ける。")});
    case 5:
        return cat({u("視聴者から寄せられた"), r.word(kNouns), u("の思い出を紹介する。")});
    default:
        return cat({r.word(kTopics), u("について専門家が分かりやすく解説する。")});
    }
}

QString stories(Rng& r, int count) {
    QString s;
    for (int i = 0; i < count; ++i)
        s += story(r);
    return s;
}

// Lengths are in minutes, and a repeated value weighs more: a Mini lasts five minutes two times in
// three. Weather and Anime have a fixed length and spend no draw. broadcastDay moves on by this
// length, so a genre that genreFor can return must give more than 0, or its loop would stand
// still.
int durationFor(Genre g, Rng& r) {
    switch (g) {
    case Genre::News:
        return r.pick(std::array{5, 10, 15, 15, 30, 30, 45, 60});
    case Genre::Weather:
        return 5;
    case Genre::Morning:
        return r.pick(std::array{30, 60, 90, 120});
    case Genre::Drama:
        return r.pick(std::array{15, 45, 55, 60, 60});
    case Genre::Anime:
        return 30;
    case Genre::Variety:
        return r.pick(std::array{30, 55, 60, 60, 90, 115});
    case Genre::Movie:
        return r.pick(std::array{115, 120, 145, 115});
    case Genre::Baseball:
        return r.pick(std::array{115, 145, 175});
    case Genre::Sports:
        return r.pick(std::array{60, 90, 120});
    case Genre::Documentary:
        return r.pick(std::array{25, 45, 50, 60});
    case Genre::Cooking:
        return r.pick(std::array{15, 25, 30});
    case Genre::Education:
        return r.pick(std::array{10, 15, 20, 30});
    case Genre::Music:
        return r.pick(std::array{30, 55, 60});
    case Genre::Shopping:
        return r.pick(std::array{30, 60});
    case Genre::Kids:
        return r.pick(std::array{10, 15, 25, 30});
    case Genre::Period:
        return r.pick(std::array{45, 55, 60});
    case Genre::Quiz:
        return r.pick(std::array{30, 55, 60});
    case Genre::Mini:
        return r.pick(std::array{5, 5, 10});
    case Genre::Closedown:
        return 0;
    }
    // Reached only by a value outside the enumeration, as the switch names each genre.
    return 30;
}

void newsContent(Content& c, Rng& r, bool nhk, const QString& area) {
    // Either array costs one draw, so the title takes the same share of the sequence for both
    // kinds of station. The draw for shuwa further down is made for NHK stations only.
    c.title =
        nhk ? r.pick(std::array{u("ＮＨＫニュース"), u("ニュース"), area + u("のニュース"), u("ニュース７")})
            : r.pick(std::array{u("ＮＮＮニュース"), u("ＪＮＮニュース"), u("ＦＮＮスピーク"),
                                u("ＡＮＮニュース"), u("ニュースの森"), u("ニュースプラス１")});
    if (r.chance(60)) {
        c.detail = cat({r.word(kNewsTopics), u("ほか")});
        if (r.chance(50)) c.detail += cat({u("　キャスター："), person(r)});
    }
    if (r.chance(50)) c.beforeTitle << QStringLiteral("n");
    if (nhk && r.chance(15)) c.beforeDetail << QStringLiteral("shuwa");
}

void dramaContent(Content& c, Rng& r) {
    // These words are drawn ahead of the title because noun is used twice: the detail tells the
    // story of the same word that stands in most of the titles.
    const QString noun = r.word(kNouns);
    const QString other = r.word(kNouns);
    const QString place = r.word(kPlaces);
    c.title = r.pick(std::array{
        cat({u("連続テレビ小説「"), noun, u("」")}), cat({u("ドラマ「"), noun, u("の"), other, u("」")}),
        cat({u("土曜ワイド劇場「"), place, u("殺人事件」")}), cat({u("ドラマ“"), noun, u("”")})});
    c.detail = cat({u("第"), num(1 + r.below(12)), u("回「"), r.word(kNouns), u("と"), r.word(kNouns),
                    u("」"), r.word(kPlaces), u("を舞台に繰り広げられる"), noun, u("の物語。出演："),
                    performers(r, 3 + r.below(3))});
    // At most one of the three marks is set, and each later chance applies only to what the
    // earlier ones left over: sai in 30 of 100 cases, shin in 12% of the other 70 or about 8, shu
    // in 8% of the remaining 62 or about 5.
    if (r.chance(30))
        c.beforeDetail << QStringLiteral("sai");
    else if (r.chance(12))
        c.beforeTitle << QStringLiteral("shin");
    else if (r.chance(8))
        c.beforeDetail << QStringLiteral("shu");
    if (r.chance(30)) c.afterDetail << QStringLiteral("moji");
}

void movieContent(Content& c, Rng& r, DemoStationKind kind) {
    // Decides title, country and cast together, so a film from the pool of titles gets a country
    // from the list and foreign actors, while the others are set in a place, made in 日本 and played
    // by names from person.
    const bool foreign = r.chance(70);
    // The satellite film channel has one fixed slot name and spends no draw on it; the other
    // stations draw theirs. colourOf recognises each of these names as a film.
    const QString slot = kind == DemoStationKind::SatelliteMovie
                             ? u("映画「")
                             : r.pick(std::array{u("金曜ロードショー「"), u("日曜洋画劇場「"),
                                                 u("午後のロードショー「"), u("映画「")});
    c.title = cat({slot, foreign ? r.word(kMovieTitles) : r.word(kPlaces) + u("物語"), u("」")});
    c.detail =
        cat({u("（"), num(1960 + r.below(40)), u("年・"), foreign ? r.word(kCountries) : u("日本"),
             u("）監督："), person(r), u("　出演："),
             foreign ? cat({r.word(kForeignNames), u("、"), r.word(kForeignNames)}) : performers(r, 3)});
    c.beforeDetail << QStringLiteral("moji");
    c.endInParentheses = true;
}

void sportsContent(Content& c, Rng& r) {
    // Drawn before the kind of sport is known, and spent also when the title turns out to be
    // football, golf or the marathon.
    const int basho = r.below(6);
    const char* bashoNames[] = {"初", "春", "夏", "名古屋", "秋", "九州"};
    c.title = r.pick(std::array{
        cat({u("大相撲"), u(bashoNames[basho]), u("場所・"), fullWidthNumber(1 + r.below(15)), u("日目")}),
        cat({u("サッカー「日本×"), r.word(kCountries), u("」")}),
        cat({u("ゴルフ・"), r.word(kPlaces), u("オープン")}), u("女子マラソン")});
    c.detail = cat({u("解説："), person(r), u("　実況："), person(r)});
}

// The heavier page set: more to read in every cell. Draws only in that set, so the plain pages
// stay as they were for every seed.
void enrich(Content& c, Genre g, Rng& r) {
    static constexpr std::array<const char*, 5> kImages{"sai", "shin", "moji", "shuwa", "shu"};
    // Each call draws anew, so the same image can come up twice in one list.
    auto image = [&r] { return QString::fromLatin1(r.pick(kImages)); };
    if (g == Genre::Closedown) return;
    // The 60% draw happens only for an entry without a detail, because the first test already
    // settles the others. Where it fails the detail stays empty, which the last test of this
    // function relies on.
    if (!c.detail.isEmpty() || r.chance(60)) {
        // Long entries: several sentences, a full-width blank before the credits, now and then a note.
        QString more = stories(r, 2 + r.below(4));
        // The new sentences go in front and the old text last, so the credits stay at the end,
        // where programmeCell looks for them after the last full stop.
        if (!c.detail.isEmpty()) more += u("　") + c.detail;
        if (r.chance(35))
            more += cat({u("　※"), r.word(kPlaces), u("から中継。"), r.word(kTopics), u("の模様も伝える")});
        c.detail = more;
    }
    if (r.chance(20))
        c.title = cat({c.title, u("　"), r.pick(std::array{u("前編"), u("後編"), u("特別編"), u("総集編")})});
    if (r.chance(45)) c.beforeTitle << image();
    if (r.chance(25)) c.beforeTitle << image();
    if (r.chance(45)) c.beforeDetail << image();
    if (r.chance(20)) c.beforeDetail << image();
    // Without a detail an image after it reads as one before it: the page cannot tell them apart.
    if (!c.detail.isEmpty() && r.chance(40)) c.afterDetail << image();
}

Content content(Genre g, Rng& r, DemoStationKind kind, const QString& area, bool rich) {
    Content c;
    // NHK's satellite channels count as NHK here, which gives them its news titles and its morning
    // programme.
    const bool nhk = kind == DemoStationKind::NhkGeneral || kind == DemoStationKind::NhkEducation ||
                     kind == DemoStationKind::SatelliteNhk;
    switch (g) {
    case Genre::News:
        newsContent(c, r, nhk, area);
        break;
    case Genre::Weather:
        c.title = r.pick(std::array{u("天気予報"), u("気象情報"), u("お天気")});
        c.beforeTitle << QStringLiteral("w");
        break;
    case Genre::Morning:
        c.title = nhk ? u("おはよう日本")
                      : r.pick(std::array{u("モーニングワイド"), u("朝だ！生です"),
                                          cat({u("情報ライブ"), r.word(kNouns)})});
        c.detail = cat({u("最新ニュース、スポーツ、芸能、お天気　司会："), performers(r, 2)});
        c.beforeDetail << QStringLiteral("n");
        break;
    case Genre::Drama:
        dramaContent(c, r);
        break;
    case Genre::Anime:
        c.title = cat({u("アニメ「"), r.word(kNouns),
                       r.pick(std::array{u("物語"), u("戦士"), u("の冒険"), u("伝説")}), u("」")});
        c.detail = cat({u("第"), num(1 + r.below(50)), u("話「"), r.word(kNouns), u("をさがせ！」　声："),
                        performers(r, 2)});
        if (r.chance(25)) c.beforeDetail << QStringLiteral("sai");
        break;
    case Genre::Variety:
        c.title = r.pick(std::array{cat({r.word(kNouns), u("の"), r.word(kNouns), u("ショー")}),
                                    cat({u("ＴＨＥ　"), r.word(kNouns), u("ＳＨＯＷ")}),
                                    cat({u("笑って"), r.word(kNouns)}),
                                    cat({u("突撃！"), r.word(kPlaces), u("の旅")})});
        c.detail = cat({u("今夜のゲストは"), person(r), u("。"), r.word(kPlaces),
                        u("の名物を徹底取材！　出演："), performers(r, 3)});
        if (r.chance(10)) c.beforeDetail << QStringLiteral("sai");
        break;
    case Genre::Movie:
        movieContent(c, r, kind);
        break;
    case Genre::Baseball: {
        const int a = r.below(12);
        // The step from a is 1 to 11, so a team cannot meet itself. With a = 11 and a draw of 10
        // the sum is 22, and 22 % 12 gives team 10.
        const int b = (a + 1 + r.below(11)) % 12;
        c.title = cat({u("プロ野球「"), u(kTeams[a]), u("×"), u(kTeams[b]), u("」")});
        c.detail = cat({r.word(kStadiums), u("から生中継　解説："), person(r), u("　実況："), person(r),
                        u("　※試合終了まで延長あり")});
        break;
    }
    case Genre::Sports:
        sportsContent(c, r);
        break;
    case Genre::Documentary:
        c.title = r.pick(std::array{
            cat({u("ＮＨＫスペシャル「"), r.word(kTopics), u("」")}), cat({r.word(kPlaces), u("紀行")}),
            cat({u("素晴らしき"), r.word(kNouns), u("の世界")}), cat({u("ドキュメント"), r.word(kTopics)})});
        c.detail = cat({r.word(kTopics), u("の現場を一年にわたって取材。語り："), person(r)});
        if (r.chance(20)) c.beforeDetail << QStringLiteral("sai");
        if (r.chance(30)) c.afterDetail << QStringLiteral("moji");
        break;
    case Genre::Cooking:
        c.title = r.pick(std::array{cat({u("きょうの料理「"), r.word(kFoods), u("」")}),
                                    cat({person(r), u("の料理天国")})});
        c.detail = cat({u("講師："), person(r), u("　"), r.word(kFoods), u("と"), r.word(kFoods)});
        break;
    case Genre::Education:
        c.title = r.pick(std::array{cat({u("高校講座・"), r.word(kSubjects)}),
                                    cat({u("中学生の"), r.word(kSubjects)}), u("ＮＨＫ英語会話"),
                                    u("みんなのうた"), u("日曜美術館")});
        // Four entries in ten keep an empty detail here. Such an entry also goes without the
        // longer description added after the switch.
        if (r.chance(60)) c.detail = cat({u("第"), num(1 + r.below(40)), u("回　講師："), person(r)});
        break;
    case Genre::Music:
        c.title = r.pick(std::array{u("ＣＯＵＮＴ　ＤＯＷＮ　ＴＶ"), cat({u("ミュージック"), r.word(kNouns)}),
                                    cat({r.word(kPlaces), u("歌謡ショー")})});
        c.detail = cat({u("出演："), performers(r, 4)});
        break;
    case Genre::Shopping:
        c.title = r.pick(std::array{u("テレビショッピング"), cat({u("通販"), r.word(kNouns), u("情報")})});
        break;
    case Genre::Kids:
        c.title = r.pick(std::array{u("おかあさんといっしょ"), cat({u("はじめての"), r.word(kNouns)}),
                                    u("できるかな"), u("天才てれびくん")});
        if (r.chance(50)) c.detail = cat({u("うた："), performers(r, 2)});
        break;
    case Genre::Period:
        c.title = cat({u("時代劇「"), r.word(kPlaces), u("捕物帳」")});
        c.detail = cat({u("出演："), performers(r, 4)});
        c.beforeDetail << QStringLiteral("sai");
        break;
    case Genre::Quiz:
        c.title = r.pick(std::array{cat({u("クイズ"), r.word(kNouns), u("王")}),
                                    cat({r.word(kNouns), u("クイズ１００人")})});
        c.detail = cat({u("司会："), person(r), u("　解答者："), performers(r, 3)});
        break;
    case Genre::Mini:
        c.title =
            r.pick(std::array{cat({r.word(kPlaces), u("の四季")}), u("きょうの占い"),
                              cat({u("今日の"), r.word(kNouns)}), u("交通情報"), u("ステーションブレイク")});
        if (r.chance(40)) c.detail = cat({u("ナレーター："), person(r)});
        break;
    case Genre::Closedown:
        break;
    }
    // Longer programmes carry a longer description before their credits.
    if (!c.detail.isEmpty() && g != Genre::News && g != Genre::Weather && r.chance(80))
        c.detail = cat({stories(r, 1 + r.below(3)), c.detail});
    // Comes last because it puts its sentences in front of the finished detail and adds to the
    // image lists that the genre has already filled.
    if (rich) enrich(c, g, r);
    return c;
}

// Which genres a station plays at a time of day; repeated entries weigh more.
Genre genreFor(DemoStationKind kind, int hour, Rng& r) {
    using G = Genre;
    // hour is the clock hour from 0 to 23 at which the programme starts. Each path spends exactly
    // one draw, so the station's kind and the hour change the genre but not the position in the
    // sequence.
    switch (kind) {
    case DemoStationKind::NhkGeneral:
        if (hour >= 5 && hour < 8)
            return r.pick(std::array{G::Morning, G::News, G::Weather, G::News, G::Mini});
        if (hour < 12 && hour >= 8)
            return r.pick(
                std::array{G::Drama, G::News, G::Variety, G::Documentary, G::Weather, G::Mini, G::Cooking});
        if (hour < 18 && hour >= 12)
            return r.pick(std::array{G::News, G::Drama, G::Documentary, G::Sports, G::Cooking});
        if (hour < 23 && hour >= 18)
            return r.pick(std::array{G::News, G::Documentary, G::Drama, G::Music, G::Quiz, G::News});
        // Left for 23:00 and for the hours from midnight to five.
        return r.pick(std::array{G::News, G::Documentary, G::Movie, G::Weather});
    case DemoStationKind::NhkEducation:
        if (hour >= 5 && hour < 9) return r.pick(std::array{G::Kids, G::Education, G::Cooking});
        if (hour < 18 && hour >= 9)
            return r.pick(std::array{G::Education, G::Education, G::Kids, G::Cooking});
        return r.pick(std::array{G::Education, G::Music, G::Documentary, G::Cooking});
    case DemoStationKind::Commercial:
        if (hour >= 5 && hour < 8)
            return r.pick(std::array{G::Morning, G::News, G::Mini, G::Weather, G::News});
        if (hour < 11 && hour >= 8)
            return r.pick(
                std::array{G::Morning, G::Variety, G::Drama, G::Shopping, G::Mini, G::News, G::Cooking});
        if (hour < 13 && hour >= 11) return r.pick(std::array{G::News, G::Quiz, G::Variety, G::Cooking});
        if (hour < 16 && hour >= 13)
            return r.pick(std::array{G::Drama, G::Variety, G::Shopping, G::Period, G::Mini});
        if (hour < 19 && hour >= 16) return r.pick(std::array{G::Anime, G::News, G::Variety, G::Anime});
        if (hour < 23 && hour >= 19)
            return r.pick(
                std::array{G::Variety, G::Drama, G::Quiz, G::Baseball, G::Movie, G::Variety, G::Drama});
        // This span goes over midnight, hence the "or" where the others use "and". What remains
        // for the last line of this case is two, three and four o'clock.
        if (hour >= 23 || hour < 2) return r.pick(std::array{G::News, G::Variety, G::Anime, G::Music});
        return r.pick(std::array{G::Shopping, G::Music, G::Movie});
    case DemoStationKind::SatelliteNhk:
        if (hour >= 6 && hour < 23)
            return r.pick(std::array{G::News, G::Sports, G::Documentary, G::Movie, G::Music});
        return r.pick(std::array{G::News, G::Documentary, G::Movie});
    case DemoStationKind::SatelliteMovie:
        return r.pick(std::array{G::Movie, G::Movie, G::Movie, G::Music, G::Sports});
    }
    return G::News;
}

// ---------------------------------------------------------------------------------------------
// Minutes since the epoch of the date-times; pages and timelines work in whole minutes.

long long dayNumberOf(double day) {
    // The small addend keeps a date that arithmetic has left a hair below a whole number from
    // falling to the day before: 46126.9999999999 still gives 46127.
    return static_cast<long long>(std::floor(dt::dateOf(day) + 1e-9));
}
double toDateTime(long long minutes) {
    // Most minutes have no exact binary fraction of a day; 05:00, for instance, is 300 / 1440 =
    // 0.20833… Times are therefore turned back with toMinutes before they are compared, so that
    // one instant cannot count as two.
    return static_cast<double>(minutes) / 1440.0;
}
long long toMinutes(double t) {
    return dt::wholeMinutes(t);
}

constexpr int kBroadcastDayStart = 5 * 60; // a station's day runs from 05:00 to 05:00
constexpr int kMaxStations = 10;

// The footer in pageText spells this folder out in its own text, so a new folder has to be entered
// there as well.
const QString kImageDir = QStringLiteral("/img/");

// Half-open: from belongs to the page, to does not.
struct BandWindow {
    long long from, to; // minutes
};

BandWindow bandWindow(double day, int band) {
    const long long d = dayNumberOf(day) * 1440;
    const long long from = d + areas::bandHour(band) * 60;
    // A band ends where the next one begins. The last has no successor and ends 1440 + 60 = 1500
    // minutes after the day's midnight, at 01:00 of the next day.
    const long long to = band + 1 < areas::kBandCount ? d + areas::bandHour(band + 1) * 60 : d + 1440 + 60;
    return {from, to};
}

// broadcastDay does not pass the genre on, so the colour is read from words in the title. The
// first match wins: a title with both 映画 and ニュース gets the film colour. The gap is tested first
// and needs no title.
QString colourOf(const DemoProgramme& p) {
    if (p.gap) return QStringLiteral("#DDDDDD");
    if (p.title.contains(u("映画")) || p.title.contains(u("ロードショー")) || p.title.contains(u("洋画")))
        return QStringLiteral("#FFE0E0");
    if (p.title.contains(u("ニュース")) || p.title.contains(u("天気")) || p.title.contains(u("気象")))
        return QStringLiteral("#E0F0FF");
    if (p.title.contains(u("プロ野球")) || p.title.contains(u("大相撲")) || p.title.contains(u("サッカー")))
        return QStringLiteral("#E0FFE0");
    return QStringLiteral("#FFFFF0");
}

QString hhmm(long long minutes) {
    // The second remainder brings minutes before the epoch into the day too: -30 becomes 1410,
    // shown as 23:30. Hours have no leading zero but minutes do, so 545 is shown as 9:05.
    const long long m = ((minutes % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString imageTag(const QString& name) {
    return QStringLiteral("<IMG SRC=\"%1%2.gif\" WIDTH=16 HEIGHT=16 ALIGN=ABSMIDDLE>").arg(kImageDir, name);
}

// The hour label of a row: the last page counts the hours after midnight as 深夜0時, 深夜1時.
QString hourLabel(long long minutes, int band) {
    const int h = static_cast<int>(((minutes % 1440) + 1440) % 1440 / 60);
    if (band == areas::kBandCount - 1 && h < areas::lateNightThresholdHour())
        return u("深夜") + QString::number(h) + u("時");
    return QString::number(h) + u("時");
}

// One programme's place in the table. block points into the lists that pageText holds, so those
// must neither move nor change while cells are in use.
struct PageCell {
    const DemoProgramme* block;
    QString link; // the programme's own page on the site
    // Counted in table rows, not minutes: row is an index into the sorted times of pageText, and
    // rowSpan is the number of those times the block covers.
    int row, rowSpan;
    bool continued; // started before the page's window: shown with its leading time
};

QString programmeCell(const PageCell& c, bool lastOnPage) {
    const DemoProgramme& p = *c.block;
    // A cell shows either its end time or the images after its detail; when the end is shown,
    // those images are left out.
    const bool showEnd = p.endInParentheses || lastOnPage;
    QString s =
        QStringLiteral("<TD ROWSPAN=%1 BGCOLOR=%2 VALIGN=TOP><FONT SIZE=-1>").arg(c.rowSpan).arg(colourOf(p));
    for (const QString& img : p.imagesBeforeTitle)
        s += imageTag(img);
    s += QStringLiteral("<B><A HREF=\"%1\">").arg(c.link);
    // The full start time stands in front of the title because the narrow minute cell beside a
    // continued block is left blank.
    if (c.continued) s += hhmm(toMinutes(p.start)) + QLatin1Char(' ');
    s += p.title + QStringLiteral("</A></B><BR>");
    for (const QString& img : p.imagesBeforeDetail)
        s += imageTag(img);
    // Credits after the last full stop stand on a line of their own, in grey; the reader joins
    // the runs again without a separator.
    const qsizetype stop = p.detail.lastIndexOf(QChar(0x3002)); // 。
    // Without a full stop, or with nothing after the last one, the detail stays in one piece. For
    // Ａ。出演 the stop is at 1, so left(2) gives Ａ。 and mid(2) gives the grey run 出演.
    if (stop > 0 && stop + 1 < p.detail.size())
        s += p.detail.left(stop + 1) + QStringLiteral("<BR><FONT COLOR=#555555>") + p.detail.mid(stop + 1) +
             QStringLiteral("</FONT>");
    else
        s += p.detail;
    if (showEnd)
        s += u("（") + hhmm(toMinutes(p.end)) + u("）");
    else
        for (const QString& img : p.imagesAfterDetail)
            s += imageTag(img);
    return s + QStringLiteral("</FONT></TD>");
}

QString headerRow(const QList<DemoStation>& st) {
    QString s = QStringLiteral("<TR BGCOLOR=#003399>\r\n");
    // Before the first, fourth, seventh station and so on stands an hour column; its heading spans
    // two columns, the hour and that station's minutes. The others have a minute column only. The
    // rows in pageText follow the same pattern of three, so the two must change together.
    for (int k = 0; k < st.size(); ++k) {
        if (k % 3 == 0)
            s += u("<TH BGCOLOR=#003399 NOWRAP COLSPAN=2><FONT COLOR=#FFFFFF SIZE=-1>時間</FONT></TH>\r\n");
        else
            s += QStringLiteral("<TH WIDTH=12 BGCOLOR=#003399></TH>\r\n");
        s += QStringLiteral(
                 "<TH WIDTH=120 BGCOLOR=#003399><FONT COLOR=#FFFFFF SIZE=-1><B>%1</B></FONT></TH>\r\n")
                 .arg(st[k].header);
    }
    return s + QStringLiteral("</TR>\r\n");
}

QString navigation(double day, int band) {
    QString s = QStringLiteral("<TABLE>\r\n<TR>\r\n");
    // The links are bare file names made of month, day and band, so they lead to pages in the same
    // folder. The current band is plain bold text without a link.
    const QString mmdd = QString::fromStdString(dt::formatMmdd(day));
    for (int b = 0; b < areas::kBandCount; ++b) {
        const QString label = QString::number(areas::bandHour(b)) + u("時");
        if (b == band)
            s += QStringLiteral("<TD><B>%1</B></TD>").arg(label);
        else
            s +=
                QStringLiteral("<TD><A HREF=\"%1%2tb.htm\">%3</A></TD>").arg(mmdd, areas::bandText(b), label);
    }
    return s + QStringLiteral("\r\n</TR>\r\n</TABLE>\r\n");
}

} // namespace

// -------------------------------------------------------------------------------------------------

QList<DemoStation> DemoSite::stations(int area) const {
    // The position in the returned list is the station index used by broadcastDay, by schedule
    // and, counted from 1, by the links and channel ids.
    if (!areas::isValidArea(area)) throw std::out_of_range("area index out of range");
    QList<DemoStation> out;
    auto fixed = [&](std::span<const FixedStation> rows) {
        for (const FixedStation& f : rows)
            out << makeStation(u(f.header), f.kind);
    };
    if (area == 12) {
        fixed(kTokyo);
        return out;
    }
    if (area == 27) {
        fixed(kOsaka);
        return out;
    }
    // Other areas: NHK's two channels, two to five local stations, the satellites.
    Rng r(key(0x5354, static_cast<quint64>(area)));
    const QString pref = areas::areaName(area);
    int channel = 1 + r.below(3);
    auto next = [&]() {
        int c = channel;
        // The step is 1 to 3, so channel numbers rise and no two are alike. From 2 a step of 3
        // gives 5.
        channel += 1 + r.below(3);
        return c;
    };
    out << makeStation(fullWidthNumber(next()) + u("ｃｈＮＨＫ総合"), DemoStationKind::NhkGeneral);
    // Gives two to five local stations: area 7 has 2 + 7 % 4 = 5.
    const int locals = 2 + area % 4;
    QList<int> chans;
    // One channel more than there are local stations, as NHK's education channel takes one of
    // them. All are drawn before its place is, which keeps the order of draws fixed.
    for (int i = 0; i < locals + 1; ++i)
        chans << next();
    const int eduAt = r.below(locals + 1);
    // i counts channels and l counts patterns. l stays put at the education channel, so it ends at
    // locals and the last pattern used has index locals - 1, at most 4.
    for (int i = 0, l = 0; i < locals + 1; ++i) {
        const QString prefix = fullWidthNumber(chans[i]) + u("ｃｈ");
        if (i == eduAt)
            out << makeStation(prefix + u("ＮＨＫ教育"), DemoStationKind::NhkEducation);
        else
            out << makeStation(prefix + u(kLocalPatterns[l++]).arg(pref), DemoStationKind::Commercial);
    }
    out << makeStation(u("ＢＳ５ＷＯＷＯＷ"), DemoStationKind::SatelliteMovie);
    // Five local stations make eight entries up to here: NHK general, six further channels and the
    // satellite film channel. The ninth still fits the limit.
    if (out.size() < kMaxStations)
        out << makeStation(u("ＢＳ７ＮＨＫ衛星第１"), DemoStationKind::SatelliteNhk);
    return out;
}

std::vector<DemoProgramme> DemoSite::broadcastDay(int area, int station, long long dayNumber) const {
    const QList<DemoStation> st = stations(area);
    const DemoStation& s = st.at(station);
    // With the day in the seed, any day can be made by itself and comes out the same whichever
    // days were asked for before it. schedule depends on this when neighbouring spans make the
    // same day again.
    Rng r(key(m_seed, static_cast<quint64>(area), static_cast<quint64>(station),
              static_cast<quint64>(dayNumber)));
    std::vector<DemoProgramme> out;
    const long long begin = dayNumber * 1440 + kBroadcastDayStart;
    const long long end = begin + 1440;
    // Terrestrial stations often sign off for a few hours in the small hours.
    long long closedown = end;
    // Satellite stations fail the test before the draw and so spend none. The education channel
    // signs off between 00:00 and 00:55, the others between 02:00 and 02:55: a draw of 7 gives 120
    // + 35 minutes, or 02:35. All of this lies before 05:00, so a sign-off leaves a gap to fill.
    if (s.kind != DemoStationKind::SatelliteMovie && s.kind != DemoStationKind::SatelliteNhk && r.chance(45))
        closedown =
            dayNumber * 1440 + 1440 + (s.kind == DemoStationKind::NhkEducation ? 0 : 120) + 5 * r.below(12);
    const QString area0 = areas::areaName(area);
    long long t = begin;
    while (t < closedown) {
        const int hour = static_cast<int>((t % 1440) / 60);
        const bool rich = m_set == DemoPageSet::Rich;
        // The heavier set puts short fillers between programmes and now and then an hour-long
        // special onto a long one, so cells span more rows and cross more page borders.
        const Genre g = rich && r.chance(18) ? Genre::Mini : genreFor(s.kind, hour, r);
        // The length is drawn before the content, so the text of a programme does not depend on
        // how its length is stretched or cut below.
        long long len = durationFor(g, r);
        if (rich && len >= 60 && r.chance(15)) len += 60;
        // Long programmes mostly end on the hour or the half hour.
        if (len >= 30 && r.chance(70)) {
            long long e = t + len;
            // Rounds the end up to the next half hour. 19:00 plus 55 minutes ends at minute 1195,
            // and (1195 + 29) / 30 * 30 = 1200, so the programme runs the full hour. An end
            // already on the half hour stays.
            long long snapped = (e + 29) / 30 * 30;
            if (snapped - e <= 25) len = snapped - t;
        }
        // Cuts the last programme so that it ends exactly at the sign-off or at 05:00. This ends
        // the loop and keeps a programme from running into the next broadcast day.
        len = std::min(len, closedown - t);
        Content c = content(g, r, s.kind, area0, rich);
        DemoProgramme p;
        p.station = station;
        p.start = toDateTime(t);
        p.end = toDateTime(t + len);
        p.title = c.title;
        p.detail = c.detail;
        p.imagesBeforeTitle = c.beforeTitle;
        p.imagesBeforeDetail = c.beforeDetail;
        p.imagesAfterDetail = c.afterDetail;
        // The programme before a sign-off shows where the day ends.
        p.endInParentheses = c.endInParentheses || (closedown < end && t + len == closedown);
        out.push_back(std::move(p));
        t += len;
    }
    // The gap fills the time up to 05:00, so a day's blocks follow one another without holes.
    // pageText needs this: a block's end is found in its rows as the start of the next one.
    if (closedown < end) {
        DemoProgramme gap;
        gap.station = station;
        gap.gap = true;
        gap.start = toDateTime(closedown);
        gap.end = toDateTime(end);
        gap.title = u("放送休止");
        out.push_back(std::move(gap));
    }
    return out;
}

std::vector<DemoProgramme> DemoSite::schedule(int area, int station, double from, double to) const {
    // Blocks come back whole, with their own start and end even where these lie outside the span.
    // One that only touches an edge is left out: its end must be after from and its start before
    // to.
    const long long f = toMinutes(from), e = toMinutes(to);
    std::vector<DemoProgramme> out;
    // Finds the broadcast day that from falls in, rounding down also below zero, where plain
    // division would round up. Minute 200 is before five o'clock, so -((300 - 200 + 1439) / 1440)
    // = -1, the day before. No earlier day is needed, as blocks do not cross 05:00.
    const long long firstDay = (f - kBroadcastDayStart) >= 0 ? (f - kBroadcastDayStart) / 1440
                                                             : -((kBroadcastDayStart - f + 1439) / 1440);
    for (long long d = firstDay; d * 1440 + kBroadcastDayStart < e; ++d)
        for (DemoProgramme& p : broadcastDay(area, station, d))
            if (toMinutes(p.end) > f && toMinutes(p.start) < e) out.push_back(std::move(p));
    return out;
}

double DemoSite::bandStart(double day, int band) {
    return toDateTime(bandWindow(day, band).from);
}
double DemoSite::bandEnd(double day, int band) {
    return toDateTime(bandWindow(day, band).to);
}

std::vector<DemoProgramme> DemoSite::pageProgrammes(int area, double day, int band) const {
    // Lists station by station, each in order of time, the blocks that pageText shows for the same
    // band. Starts and ends are not cut to the page, and sign-off gaps are included.
    std::vector<DemoProgramme> out;
    const int n = static_cast<int>(stations(area).size());
    for (int k = 0; k < n; ++k)
        for (DemoProgramme& p : schedule(area, k, bandStart(day, band), bandEnd(day, band)))
            out.push_back(std::move(p));
    return out;
}

QString DemoSite::pageText(int area, double day, int band) const {
    const BandWindow w = bandWindow(day, band);
    const QList<DemoStation> st = stations(area);
    const int n = static_cast<int>(st.size());
    // Sized once and then filled by index. The cells below keep pointers to the programmes in
    // these lists, so nothing may be added to them afterwards.
    std::vector<std::vector<DemoProgramme>> blocks(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        blocks[static_cast<size_t>(k)] = schedule(area, k, toDateTime(w.from), toDateTime(w.to));

    // Rows: one per time at which an hour or some station's block begins inside the window.
    std::vector<long long> times;
    // The first value is the window's start itself, so row 0 exists even if no block begins there.
    // Blocks that began earlier are placed in that row.
    for (long long h = w.from; h < w.to; h += 60)
        times.push_back(h);
    for (const auto& list : blocks)
        for (const DemoProgramme& p : list)
            if (toMinutes(p.start) > w.from) times.push_back(toMinutes(p.start));
    // unique removes only neighbours that are equal, so the sort has to come first. Three stations
    // starting on the same hour then share one row.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const int rows = static_cast<int>(times.size());
    // Each time asked for is either in the list or the window's end. The end is not in the list,
    // so lower_bound gives rows, one past the last row, which is what the spans of the bottom
    // cells need.
    auto rowOf = [&](long long m) {
        return static_cast<int>(std::lower_bound(times.begin(), times.end(), m) - times.begin());
    };

    // Cells starting in each row, by station.
    std::vector<std::vector<const PageCell*>> starts(
        static_cast<size_t>(rows), std::vector<const PageCell*>(static_cast<size_t>(n), nullptr));
    std::vector<PageCell> cells;
    // Saves regrowing only. Pointers into cells are taken in the loop after this one, once the
    // vector has stopped growing.
    cells.reserve(256);
    for (int k = 0; k < n; ++k)
        for (const DemoProgramme& p : blocks[static_cast<size_t>(k)]) {
            // Cuts the block to the page. With a window from 19:00, a block from 18:30 to 19:45
            // sits in row 0 and spans the rows from 19:00 up to 19:45.
            const long long s = std::max(toMinutes(p.start), w.from);
            const long long e = std::min(toMinutes(p.end), w.to);
            const int r0 = rowOf(s);
            const long long m = toMinutes(p.start);
            // The link carries the uncut start, so a programme has the same link on each page it
            // appears on, and one after midnight carries the next day's date. ch is the station's
            // position counted from 1, not its channel number.
            const dt::Parts sp = dt::decode(p.start);
            const QString link =
                QStringLiteral("/cgi-bin/program.cgi?area=%1&amp;date=%2%3%4&amp;time=%5%6&amp;ch=%7")
                    .arg(areas::areaCode(area))
                    .arg(sp.year)
                    .arg(sp.month, 2, 10, QLatin1Char('0'))
                    .arg(sp.day, 2, 10, QLatin1Char('0'))
                    .arg(sp.hour, 2, 10, QLatin1Char('0'))
                    .arg(sp.minute, 2, 10, QLatin1Char('0'))
                    .arg(k + 1, 2, 10, QLatin1Char('0'));
            cells.push_back(PageCell{&p, link, r0, rowOf(e) - r0, m < w.from});
        }
    for (const PageCell& c : cells)
        starts[static_cast<size_t>(c.row)][static_cast<size_t>(c.block->station)] = &c;

    const QString date = QStringLiteral("%1月%2日（%3）")
                             .arg(dt::decode(day).month)
                             .arg(dt::decode(day).day)
                             .arg(dt::weekdayShortJa(day));
    const QString areaName = areas::areaName(area);
    // For the last band to is 1500 minutes after midnight; 1500 % 1440 / 60 gives 1, shown as 1時.
    const QString range = QString::number(areas::bandHour(band)) + u("時から") +
                          QString::number(static_cast<int>((w.to % 1440) / 60)) + u("時");
    QString s;
    s.reserve(40000);
    s += QStringLiteral("<HTML>\r\n<HEAD>\r\n"
                        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-2022-JP\">\r\n");
    s += u("<TITLE>テレビ番組表　") + areaName + u("　") + date + u("　") + range +
         QStringLiteral("</TITLE>\r\n</HEAD>\r\n");
    s += QStringLiteral("<BODY BGCOLOR=#FFFFFF TEXT=#000000 LINK=#0000CC>\r\n<CENTER>\r\n");
    s += u("<FONT SIZE=+1><B>") + areaName + u("のテレビ番組表　") + date + u("　") + range +
         QStringLiteral("</B></FONT><BR>\r\n");
    s += navigation(day, band);
    s += QStringLiteral("<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=2 BGCOLOR=#FFFFFF>\r\n");
    s += headerRow(st);
    for (int r = 0; r < rows; ++r) {
        s += QStringLiteral("<TR>\r\n");
        // Bands begin on a whole hour, so a row whose distance from the start divides by 60 is the
        // first of its hour.
        const bool hourStart = (times[static_cast<size_t>(r)] - w.from) % 60 == 0;
        int hourRows = 0;
        // Counts the rows up to the next hour, which is a row of its own or the end of the page.
        // With rows at 19:00, 19:15, 19:30 and 20:00 the label of 19:00 spans three.
        if (hourStart) hourRows = rowOf(std::min(times[static_cast<size_t>(r)] + 60, w.to)) - r;
        for (int k = 0; k < n; ++k) {
            if (k % 3 == 0 && hourStart)
                s += QStringLiteral(
                         "<TD ROWSPAN=%1 BGCOLOR=#CCCCFF ALIGN=CENTER VALIGN=TOP NOWRAP><B>%2</B></TD>\r\n")
                         .arg(hourRows)
                         .arg(hourLabel(times[static_cast<size_t>(r)], band));
            // Null where no block starts: a cell from a row above still covers this place through
            // its ROWSPAN, and writing another would push the rest of the row to the right. The
            // hour label comes before this test because it is due in any case.
            const PageCell* c = starts[static_cast<size_t>(r)][static_cast<size_t>(k)];
            if (!c) continue;
            if (c->block->gap) {
                // COLSPAN=2 covers the station's minute column and its programme column, so the
                // gap writes one cell where a programme writes two.
                s += u("<TD ROWSPAN=%1 BGCOLOR=#DDDDDD ALIGN=CENTER COLSPAN=2><FONT "
                       "SIZE=-1>放送休止</FONT></TD>\r\n")
                         .arg(c->rowSpan);
                continue;
            }
            // The minute would belong to an hour not on this page, so the cell stays blank and
            // programmeCell writes the full time instead.
            if (c->continued)
                s += QStringLiteral("<TD ROWSPAN=%1 BGCOLOR=#EEEEEE></TD>\r\n").arg(c->rowSpan);
            else
                s += QStringLiteral("<TD ROWSPAN=%1 BGCOLOR=#EEEEEE ALIGN=RIGHT VALIGN=TOP><FONT "
                                    "SIZE=-1>%2</FONT></TD>\r\n")
                         .arg(c->rowSpan)
                         .arg(toMinutes(c->block->start) % 60, 2, 10, QLatin1Char('0'));
            // Only on the last page do the blocks that reach the bottom row show their end, as no
            // later page of that day does.
            const bool last = band == areas::kBandCount - 1 && c->row + c->rowSpan == rows;
            s += programmeCell(*c, last) + QStringLiteral("\r\n");
        }
        s += QStringLiteral("</TR>\r\n");
    }
    s += headerRow(st);
    s += QStringLiteral("</TABLE>\r\n");
    s += navigation(day, band);
    s += u(
        "<HR>\r\n<FONT SIZE=-1>番組は予告なく変更になる場合があります。"
        "<IMG SRC=\"/img/sai.gif\">は再放送、<IMG SRC=\"/img/moji.gif\">は文字多重放送です。</FONT><BR>\r\n");
    s += QStringLiteral("<FONT SIZE=-1>Copyright (C) Plumora demo listing "
                        "site</FONT>\r\n</CENTER>\r\n</BODY>\r\n</HTML>\r\n");
    return s;
}

QByteArray DemoSite::encodeJis(const QString& text) {
    // Every line ends with CR LF, before which the encoder returns to ASCII; so each line starts
    // and ends in single-byte mode, as line-by-line readers of the pages expect.
    QStringEncoder encoder("ISO-2022-JP");
    // The encoder remembers which character set it has switched to, so each page gets a new one
    // and begins in ASCII.
    return encoder.encode(text);
}

QByteArray DemoSite::page(int area, double day, int band) const {
    return encodeJis(pageText(area, day, band));
}

int writeDemoPages(const DemoSite& site, const QString& dataPath, const QList<int>& areaIndexes,
                   double firstDay, double lastDay, QString* error) {
    // Counts the files written, over both end days. At the first failure the function stops, puts
    // that file's path in error if one was given, and returns the count so far; the files already
    // written stay.
    int written = 0;
    const long long first = dayNumberOf(firstDay), last = dayNumberOf(lastDay);
    for (int area : areaIndexes) {
        // The result is not looked at here: a folder that could not be made shows when the first
        // file in it fails to open.
        QDir().mkpath(areas::pageFolder(dataPath, area));
        for (long long d = first; d <= last; ++d)
            for (int band = 0; band < areas::kBandCount; ++band) {
                const double day = static_cast<double>(d);
                QFile f(areas::pageFile(dataPath, area, day, band));
                const QByteArray bytes = site.page(area, day, band);
                // A write that takes fewer bytes than the page has counts as a failure too. The
                // file has been truncated by then, so an older page is not kept.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
                    if (error) *error = f.fileName();
                    return written;
                }
                ++written;
            }
    }
    return written;
}

QString demoImageSymbol(const QString& image) {
    static const QHash<QString, QString> symbols{
        {QStringLiteral("sai"), QString::fromUcs4(U"\U0001F21E")},   // 🈞 再
        {QStringLiteral("shin"), QString::fromUcs4(U"\U0001F21F")},  // 🈟 新
        {QStringLiteral("shu"), QString::fromUcs4(U"\U0001F221")},   // 🈡 終
        {QStringLiteral("moji"), QString::fromUcs4(U"\U0001F211")},  // 🈑 字
        {QStringLiteral("shuwa"), QString::fromUcs4(U"\U0001F210")}, // 🈐 手
        {QStringLiteral("w"), u("［天気］")},
        {QStringLiteral("n"), u("［ニュース］")},
    };
    // A name not in the table gives an empty string, so withImages adds nothing for it.
    return symbols.value(image);
}

namespace {

// The site's times are Japan's wall-clock times, given with Japan's offset.
QString xmltvTime(double t) {
    // The shift to nine hours makes the digits agree with the +0900 after them, whatever time zone
    // the machine is set to. 19:00 on 15 April 2026 is written as 20260415190000 +0900.
    return dt::toInstantJapan(t).toOffsetFromUtc(9 * 3600).toString(QStringLiteral("yyyyMMddhhmmss")) +
           QStringLiteral(" +0900");
}

QString withImages(QString text, const QStringList& images) {
    for (const QString& img : images)
        text += demoImageSymbol(img);
    return text;
}

} // namespace

void writeDemoXmltv(const DemoSite& site, const QList<int>& areaIndexes, double firstDay, double lastDay,
                    QIODevice& out) {
    // XMLTV wants all channel elements before the first programme element, so the areas are gone
    // through twice. The device must already be open for writing, and it is left open.
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeDTD(QStringLiteral("<!DOCTYPE tv SYSTEM \"xmltv.dtd\">"));
    w.writeStartElement(QStringLiteral("tv"));
    w.writeAttribute(QStringLiteral("source-info-name"), QStringLiteral("Plumora demo listing site"));
    w.writeAttribute(QStringLiteral("generator-info-name"), QStringLiteral("plumora-demosite"));
    // Used for the channel elements and for the programmes that refer to them, so the two agree.
    // The area code in it keeps the same station position in two areas apart.
    auto channelId = [](int area, int k) {
        return QStringLiteral("%1.%2.demo").arg(k + 1).arg(areas::areaCode(area));
    };
    for (int area : areaIndexes) {
        const QList<DemoStation> st = site.stations(area);
        for (int k = 0; k < st.size(); ++k) {
            w.writeStartElement(QStringLiteral("channel"));
            w.writeAttribute(QStringLiteral("id"), channelId(area, k));
            w.writeStartElement(QStringLiteral("display-name"));
            w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
            w.writeCharacters(st[k].name);
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    // Covers the same time as the pages of these days, from the first band of firstDay to 01:00
    // after lastDay.
    const double from = DemoSite::bandStart(firstDay, 0),
                 to = DemoSite::bandEnd(lastDay, areas::kBandCount - 1);
    for (int area : areaIndexes) {
        const int n = static_cast<int>(site.stations(area).size());
        for (int k = 0; k < n; ++k) {
            // A day at a time, so that a long span never sits in memory whole.
            double dayFrom = from;
            while (dayFrom < to) {
                // One day is 1.0 in these date-times. The last step is cut to the end of the span.
                const double dayTo = std::min(to, dayFrom + 1);
                // schedule returns a block that crosses the border of two steps in both of them,
                // and the start decides which one writes it. In the first step a block that began
                // before the span is kept, as no earlier step has written it.
                for (const DemoProgramme& p : site.schedule(area, k, dayFrom, dayTo)) {
                    // Blocks reaching into this day from the last one were written with it.
                    if (p.gap || (toMinutes(p.start) < toMinutes(dayFrom) && dayFrom > from)) continue;
                    w.writeStartElement(QStringLiteral("programme"));
                    w.writeAttribute(QStringLiteral("start"), xmltvTime(p.start));
                    w.writeAttribute(QStringLiteral("stop"), xmltvTime(p.end));
                    w.writeAttribute(QStringLiteral("channel"), channelId(area, k));
                    w.writeStartElement(QStringLiteral("title"));
                    w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
                    // The marks before the detail join those of the title, so they are not lost
                    // when there is no description.
                    w.writeCharacters(withImages(p.title, p.imagesBeforeTitle + p.imagesBeforeDetail));
                    w.writeEndElement();
                    const QString desc = withImages(p.detail, p.imagesAfterDetail);
                    if (!desc.isEmpty()) {
                        w.writeStartElement(QStringLiteral("desc"));
                        w.writeAttribute(QStringLiteral("lang"), QStringLiteral("ja"));
                        w.writeCharacters(desc);
                        w.writeEndElement();
                    }
                    w.writeEndElement();
                }
                dayFrom = dayTo;
            }
        }
    }
    w.writeEndElement();
    w.writeEndDocument();
}

QByteArray demoXmltv(const DemoSite& site, const QList<int>& areaIndexes, double firstDay, double lastDay) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Goes through the same writer as a file would, so the bytes are those that writeDemoXmltv
    // puts out for these arguments, held in memory whole.
    writeDemoXmltv(site, areaIndexes, firstDay, lastDay, buffer);
    return bytes;
}
