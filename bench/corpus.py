"""Deterministic benchmark documents in the shapes real users feed a JSON library.

Every document comes from its own seeded random generator, so the corpus is byte-for-byte the same
on every machine and every run; `scale` multiplies the number of records (1.0 gives 2-3 MB per
document, `--quick` uses less). Documents are serialized with the standard library, compact except
the configuration tree, which is indented as such files usually are. Next to them: the public
documents of bench/data, and families of small documents timed one call at a time.
"""

from __future__ import annotations

import json
import random
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

# Words from several scripts, so string readers and writers meet 2-, 3- and 4-byte UTF-8 sequences
# in realistic proportions rather than pure ASCII.
LATIN = ("the quick brown fox jumps over lazy dog request user account order payment shipping "
         "status update delete create profile setting value error warning timeout retry cache").split()
ACCENTED = "café naïve résumé über straße jalapeño façade coöperate mañana smörgåsbord".split()
GREEK = "αλφα βήτα γάμμα δέλτα κόσμε λόγος".split()
CYRILLIC = "привет мир данные запрос ответ пользователь".split()
CJK = "東京 北京 数据 用户 请求 日本語 한국어 서울".split()
ARABIC = "مرحبا بيانات مستخدم".split()
EMOJI = "🙂 🚀 🎉 ✅ 🔥 🌍 👍🏽 🧪".split()
SCRIPTS = (LATIN, LATIN, LATIN, LATIN, ACCENTED, GREEK, CYRILLIC, CJK, ARABIC, EMOJI)

FIRST = "Ana Björn Chloé Dmitri Eun-ji Fatima Giulia Hiroshi Ingrid José Kwame Léa Mateo Nikolai Olga Priya".split()
LAST = "García Müller Nguyen O'Brien Kowalski Søren 山田 Иванов Silva Dubois Rossi Smith Öztürk Kim".split()


def _text(rng: random.Random, words: int) -> str:
    return " ".join(rng.choice(rng.choice(SCRIPTS)) for _ in range(words))


def _timestamp(rng: random.Random) -> str:
    return (f"20{rng.randint(15, 25):02d}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}T"
            f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}."
            f"{rng.randint(0, 999999):06d}Z")


def _id64(rng: random.Random) -> int:
    # Snowflake-style identifiers: above 2**53, so they lose precision as doubles, below 2**63.
    return rng.randint(2**60, 2**63 - 1)


def api_response(rng: random.Random, scale: float) -> object:
    """A paginated API response: nested user records with unicode text and 64-bit ids."""
    records = []
    for _ in range(max(1, int(3600 * scale))):
        first, last = rng.choice(FIRST), rng.choice(LAST)
        records.append({
            "id": _id64(rng),
            "uuid": "%08x-%04x-%04x-%04x-%012x" % tuple(rng.getrandbits(b) for b in (32, 16, 16, 16, 48)),
            "name": f"{first} {last}",
            "email": f"{first.lower()}.{rng.randint(1, 9999)}@example.com",
            "created_at": _timestamp(rng),
            "active": rng.random() < 0.8,
            "verified": rng.choice([True, False, None]),
            "score": round(rng.uniform(0, 100), 2),
            "parent_id": _id64(rng) if rng.random() < 0.3 else None,
            "profile": {
                "bio": _text(rng, rng.randint(3, 25)),
                "location": {"city": rng.choice(CJK + CYRILLIC + LATIN), "lat": round(rng.uniform(-90, 90), 6),
                             "lon": round(rng.uniform(-180, 180), 6)},
                "languages": rng.sample(["en", "fr", "de", "ja", "zh", "ru", "ar", "pt", "es"], rng.randint(1, 3)),
            },
            "stats": {"followers": rng.randint(0, 10**7), "following": rng.randint(0, 5000),
                      "posts": rng.randint(0, 10**5), "karma": rng.randint(-1000, 10**6)},
            "orders": [
                {"order_id": _id64(rng), "sku": f"SKU-{rng.randint(0, 10**6):07d}", "quantity": rng.randint(1, 9),
                 "unit_price": round(rng.uniform(0.5, 500), 2), "currency": rng.choice(["EUR", "USD", "JPY"]),
                 "note": _text(rng, rng.randint(0, 6))}
                for _ in range(rng.randint(0, 4))
            ],
        })
    return {
        "data": records,
        "meta": {"page": 1, "per_page": len(records), "total": len(records) * 37, "request_id": _id64(rng)},
        "links": {"self": "https://api.example.com/v2/users?page=1", "next": "https://api.example.com/v2/users?page=2"},
    }


def geometry(rng: random.Random, scale: float) -> object:
    """A GeoJSON feature collection: polygons and lines, mostly floats at full or 6-digit precision."""

    def coordinate(precise: bool) -> list[float]:
        lon, lat = rng.uniform(-180, 180), rng.uniform(-90, 90)
        return [lon, lat] if precise else [round(lon, 6), round(lat, 6)]

    features = []
    for index in range(max(1, int(1200 * scale))):
        precise = index % 2 == 0
        ring = [coordinate(precise) for _ in range(rng.randint(20, 120))]
        ring.append(ring[0])
        kind = rng.choice(["Polygon", "LineString"])
        features.append({
            "type": "Feature",
            "id": index,
            "geometry": {"type": kind, "coordinates": [ring] if kind == "Polygon" else ring},
            "properties": {
                "area_km2": rng.uniform(0, 1) * 10 ** rng.randint(-3, 6),
                "elevation": rng.gauss(300, 500),
                "density": rng.lognormvariate(0, 3),
                "tiny": rng.random() * 1e-300,
                "huge": rng.random() * 1e300,
                "round": float(rng.randint(-1000, 1000)),
            },
        })
    return {"type": "FeatureCollection", "features": features}


def integers(rng: random.Random, scale: float) -> object:
    """Large flat arrays of integers of the sizes that time series and id lists hold."""
    n = max(1, int(60000 * scale))
    return {
        "small": [rng.randint(0, 255) for _ in range(n)],
        "counters": [rng.randint(-(2**31), 2**31 - 1) for _ in range(n)],
        "timestamps_ms": [1_600_000_000_000 + rng.randint(0, 10**11) for _ in range(n)],
        # Database keys are signed 64-bit; a few unsigned 64-bit hashes come along.
        "ids": [rng.randint(1, 2**63 - 1) if rng.random() < 0.98 else rng.randint(2**63, 2**64 - 1) for _ in range(n)],
    }


def logs(rng: random.Random, scale: float) -> object:
    """Structured log records: long strings full of quotes, backslashes, newlines and tabs."""
    levels = ["DEBUG", "INFO", "INFO", "INFO", "WARNING", "ERROR"]
    paths = ["C:\\Program Files\\App\\bin\\app.exe", "\\\\server\\share\\logs", "/var/log/app/current"]
    records = []
    for _ in range(max(1, int(6500 * scale))):
        message = f'user "{rng.choice(FIRST)}" {_text(rng, rng.randint(4, 18))} at {rng.choice(paths)}'
        record = {
            "ts": _timestamp(rng),
            "level": rng.choice(levels),
            "logger": "app." + ".".join(rng.sample(LATIN, 2)),
            "message": message,
            "request": {"method": rng.choice(["GET", "POST"]), "path": f"/api/v1/{rng.choice(LATIN)}?q=\"{rng.choice(LATIN)}\"",
                        "user_agent": "Mozilla/5.0 (X11; Linux x86_64)\tcurl/8.5"},
        }
        if record["level"] == "ERROR":
            record["traceback"] = "Traceback (most recent call last):\n" + "".join(
                f'  File "/srv/app/{rng.choice(LATIN)}.py", line {rng.randint(1, 900)}, in {rng.choice(LATIN)}\n'
                f"    {rng.choice(LATIN)}({rng.choice(LATIN)}=\"{_text(rng, 2)}\")\n" for _ in range(rng.randint(3, 8))
            ) + f"ValueError: bad value '\\x{rng.randint(0, 31):02x}'\x01\r\n"
        records.append(record)
    return records


def config_tree(rng: random.Random, scale: float) -> object:
    """Deep but narrow configuration trees: few keys per level, dozens of levels."""

    def leaf() -> object:
        return rng.choice([rng.randint(0, 65535), rng.random() < 0.5, None, rng.choice(LATIN),
                           round(rng.uniform(0, 10), 3), [rng.randint(0, 9) for _ in range(rng.randint(0, 4))]])

    def subtree(depth: int) -> object:
        # Built bottom-up with a loop so that depth costs no Python recursion here.
        node: object = {f"{rng.choice(LATIN)}_{i}": leaf() for i in range(rng.randint(1, 3))}
        for _ in range(depth):
            parent = {f"{rng.choice(LATIN)}_{i}": leaf() for i in range(rng.randint(0, 2))}
            parent[rng.choice(["child", "next", "override", "defaults"])] = node if rng.random() < 0.85 else [node]
            node = parent
        return node

    return {f"service_{i}": subtree(rng.randint(6, 64)) for i in range(max(1, int(350 * scale)))}


# Vocabularies for the text-heavy documents, where nearly every byte is inside a non-ASCII string:
# the case where a decoder's string path, not its structure, decides the time.
CJK_WORDS = ("我们 今天 明天 东京 北京 上海 数据 用户 请求 服务器 网络 系统 问题 时间 工作 学习 中国 日本 "
             "朋友 公司 市场 经济 发展 技术 研究 新闻 天气 电影 音乐 旅游 城市 生活 世界 历史 文化 科学 "
             "教育 社会 项目 结果 需要 已经 因为 所以 但是 如果 非常 可以 没有 知道 觉得 东西 地方 "
             "日本語 東京都 勉強 会社 電車 写真 料理 友達 学校 先生 ありがとう こんにちは よろしく "
             "お願い します でした ですね 한국어 서울 사람 시간 오늘 감사합니다").split()
CJK_NAMES = "王伟 李娜 张敏 刘洋 陈静 山田太郎 佐藤花子 鈴木一郎 김민준 이서연".split()
CJK_PUNCTUATION = ("，", "，", "、", "。", "！", "？", "：")
CYRILLIC_WORDS = ("привет мир данные запрос ответ пользователь сообщение время работа город страна жизнь "
                  "человек вопрос сегодня завтра новости погода система сервер сеть проект команда решение "
                  "результат история культура наука образование общество компания рынок экономика развитие "
                  "технология исследование Москва Петербург Новосибирск книга музыка фильм друзья семья "
                  "очень можно нужно потому что если когда который были будет также после через между "
                  "Україна Київ дякую добрий вечір Беларусь Мінск здравей България").split()
CYRILLIC_NAMES = ("Александр Мария Дмитрий Анна Сергей Екатерина Иван Ольга Николай Татьяна Олександр "
                  "Наталія").split()
CYRILLIC_SURNAMES = "Иванов Смирнова Кузнецов Попова Соколов Лебедева Шевченко Коваленко".split()
# Single code points, skin-tone and gender modifiers, flags, keycaps and joined families: the
# sequences chat text really carries, all four bytes per code point in UTF-8 but a few.
EMOJI_SEQUENCES = ("😀 😂 🥲 😍 🤔 🙄 😭 😡 👍 👍🏽 👎🏿 👏🏻 🙏🏾 💪 🔥 🎉 🎂 ✨ ❤️ 💔 💯 ✅ ❌ 🚀 🌍 🌧️ ☕ "
                   "🍕 🐱 🐶 🦄 🇯🇵 🇧🇷 🇺🇦 🇫🇷 👩‍💻 👨‍👩‍👧 🏳️‍🌈 1️⃣ 🤷‍♀️ 🧑🏼‍🚀").split()
CHAT_WORDS = "lol omg yes no see you soon love this great job thanks so much happy birthday wow ok".split()


def _cjk_text(rng: random.Random, words: int) -> str:
    parts = []
    for index in range(words):
        parts.append(rng.choice(CJK_WORDS))
        if index % rng.randint(3, 6) == 0:
            parts.append(rng.choice(CJK_PUNCTUATION))
    return "".join(parts) + "。"


def _cyrillic_text(rng: random.Random, words: int) -> str:
    text = " ".join(rng.choice(CYRILLIC_WORDS) for _ in range(words))
    return text[0].upper() + text[1:] + rng.choice((".", "!", "?", "..."))


def _emoji_text(rng: random.Random, words: int) -> str:
    # Two emoji sequences to a word, often several in a row, as in chat messages.
    parts = []
    for _ in range(words):
        if rng.random() < 0.35:
            parts.append(rng.choice(CHAT_WORDS))
        else:
            parts.append("".join(rng.choice(EMOJI_SEQUENCES) for _ in range(rng.randint(1, 5))))
    return " ".join(parts)


def _posts(rng: random.Random, scale: float, text: Callable[[random.Random, int], str], lang: str,
           name: Callable[[random.Random], str], body_words: tuple[int, int]) -> object:
    """Social posts whose text is in one script: `title`, `body`, tags and comments carry the bytes."""
    posts = []
    for index in range(max(1, int(3000 * scale))):
        posts.append({
            "id": 10_000_000 + index,
            "author": {"id": rng.randint(1, 10**9), "name": name(rng), "handle": f"user{rng.randint(1, 10**6)}"},
            "created_at": _timestamp(rng),
            "lang": lang,
            "title": text(rng, rng.randint(3, 8)),
            "body": text(rng, rng.randint(*body_words)),
            "tags": [text(rng, 1) for _ in range(rng.randint(0, 3))],
            "likes": rng.randint(0, 50_000),
            "comments": [{"author": name(rng), "text": text(rng, rng.randint(2, 12))}
                         for _ in range(rng.randint(0, 3))],
        })
    return {"posts": posts, "next_cursor": f"c{rng.getrandbits(64):016x}"}


def cjk_text(rng: random.Random, scale: float) -> object:
    """Posts in Chinese, Japanese and Korean: three-byte UTF-8 almost throughout."""
    return _posts(rng, scale, _cjk_text, "zh", lambda r: r.choice(CJK_NAMES), (25, 80))


def cyrillic_text(rng: random.Random, scale: float) -> object:
    """Posts in Russian, Ukrainian and Bulgarian: two-byte UTF-8 letters between ASCII spaces."""
    return _posts(rng, scale, _cyrillic_text, "ru",
                  lambda r: f"{r.choice(CYRILLIC_NAMES)} {r.choice(CYRILLIC_SURNAMES)}", (6, 20))


def emoji_text(rng: random.Random, scale: float) -> object:
    """Chat messages dense with emoji: four-byte UTF-8, joiners, modifiers and flags."""
    return _posts(rng, scale, _emoji_text, "und", lambda r: f"{r.choice(FIRST)} {r.choice(EMOJI_SEQUENCES)}",
                  (4, 16))


def _widening_text(rng: random.Random, words: int) -> str:
    # Each script in turn, the widest last: a writer that sizes the str by its first characters
    # must widen it again at the Cyrillic, at the CJK and at the emoji.
    return " ".join((" ".join(rng.choice(LATIN) for _ in range(words)),
                     " ".join(rng.choice(CYRILLIC_WORDS) for _ in range(words)),
                     "".join(rng.choice(CJK_WORDS) for _ in range(words)),
                     "".join(rng.choice(EMOJI_SEQUENCES) for _ in range(max(1, words // 2)))))


def mixed_script_text(rng: random.Random, scale: float) -> object:
    """Strings that go from Latin to Cyrillic to CJK to emoji, the widest character late in each."""
    return [{"id": index, "title": _widening_text(rng, rng.randint(1, 3)), "body": _widening_text(rng, rng.randint(4, 14)),
             "tags": [_widening_text(rng, 1) for _ in range(rng.randint(0, 2))]}
            for index in range(max(1, int(4000 * scale)))]


# Text as people write it: words of one script between ASCII spaces, punctuation and digits, so a
# string reader meets a change of width every few characters. One vocabulary per writing system;
# the Latin-1 languages keep to U+0000..U+00FF (no œ), Polish goes beyond it.
WRITTEN = {
    "french": ("le la les des une est dans pour avec plus être avoir été très même déjà après année "
               "première société économie développement problème système élève hôpital forêt fenêtre "
               "garçon leçon noël naïf là où ça déçu côté château théâtre goût île âge créé réussi "
               "préféré début fête mère frère règle à général numéro été café").split(),
    "german": ("der die das und ist nicht mit für auf dem den von sich über für schön grün größer "
               "Straße Mädchen Bücher Häuser müssen können würde während zurück natürlich Größe "
               "Übersicht Änderung Öffnung Prüfung Gebäude Brücke fünf zwölf heißt weiß draußen "
               "Zuständigkeit Bundesländer Grüße Frühstück Käse Löwe").split(),
    "polish": ("się nie jest że jak ale już może było będzie który także przez między więcej dzień "
               "miasto życie źródło pięć dziękuję proszę właśnie często zażółć gęślą jaźń łódź "
               "Kraków Gdańsk Łódź Wrocław Poznań ściana książka wiadomość język mówić chcę środa "
               "niedziela pociąg").split(),
    "russian": ("и в не на что он с как это по но они к у же вы за бы от мы все так его только было "
                "время жизнь человек работа город страна сегодня новости система сервер данные "
                "пользователь сообщение результат история Москва Петербург очень можно нужно "
                "потому если когда который будет").split(),
    "greek": ("και το να η ο της του σε με για που από τα είναι δεν θα στο όπως αλλά μια ένα έχει "
              "πολύ καλημέρα ευχαριστώ Αθήνα Θεσσαλονίκη κόσμος λόγος άνθρωπος χρόνος ημέρα "
              "σύστημα δεδομένα χρήστης μήνυμα αποτέλεσμα ιστορία σήμερα αύριο θάλασσα").split(),
    "arabic": ("في من على أن إلى عن مع هذا هذه التي الذي كان كانت لا ما هو هي قد كل بين بعد عند "
               "مرحبا شكرا بيانات مستخدم رسالة نتيجة تاريخ اليوم غدا مدينة القاهرة الرياض دبي "
               "السلام عليكم كتاب مدرسة جامعة حكومة شركة سوق اقتصاد").split(),
    "hindi": ("और के में है की को से का एक यह पर भी नहीं कि था हैं लिए तो कर जो हो गया किया "
              "भारत दिल्ली मुंबई नमस्ते धन्यवाद समाचार सरकार लोग समय काम दुनिया इतिहास "
              "विज्ञान शिक्षा परिवार बाज़ार आज कल शहर पानी").split(),
    "chinese": ("我们 今天 明天 北京 上海 深圳 数据 用户 请求 服务器 网络 系统 问题 时间 工作 学习 中国 "
                "朋友 公司 市场 经济 发展 技术 研究 新闻 天气 电影 音乐 旅游 城市 生活 世界 历史 "
                "文化 科学 教育 社会 项目 结果 需要 已经 因为 所以 但是 如果 非常 可以 没有").split(),
    "japanese": ("日本 東京 大阪 今日 明日 会社 電車 写真 料理 友達 学校 先生 時間 仕事 世界 "
                 "ありがとう こんにちは よろしく お願い します でした ですね ました から まで "
                 "コンピュータ データ サーバー ユーザー ニュース テスト プロジェクト カメラ "
                 "新しい 大きい 勉強 天気 映画 音楽").split(),
    "korean": ("그리고 하지만 그래서 오늘 내일 서울 부산 사람 시간 회사 학교 친구 음식 세계 "
               "감사합니다 안녕하세요 데이터 서버 사용자 뉴스 프로젝트 결과 문제 시스템 "
               "대한민국 한국어 경제 문화 역사 과학 교육 사회 정말 많이 있습니다 없습니다").split(),
}
# Scripts written without spaces between words: digits and Latin names still come between
# spaces, punctuation is the script's own.
UNSPACED = {"chinese", "japanese"}
LATIN_TOKENS = "API USB iPhone Wi-Fi GPU Linux Python OK PDF HTTP".split()
CHAT_EMOJI = ("😀 😂 🥲 😍 🤔 🙄 😭 👍 👍🏽 🙏 💪 🔥 🎉 ✨ ❤️ 💯 ✅ 🚀 🌍 ☕ 🍕 🐱 🇯🇵 👩‍💻").split()


def _written_text(rng: random.Random, language: str, words: int) -> str:
    vocabulary = WRITTEN[language]
    unspaced = language in UNSPACED
    parts = []
    for index in range(words):
        roll = rng.random()
        if roll < 0.08:
            word = str(rng.choice((rng.randint(0, 99), rng.randint(1990, 2030), rng.randint(100, 99999))))
        elif roll < 0.11:
            word = rng.choice(LATIN_TOKENS)
        else:
            word = rng.choice(vocabulary)
        ascii_word = word.isascii()
        if parts and (not unspaced or ascii_word or parts[-1].isascii()):
            parts.append(" ")
        parts.append(word)
        if index + 1 < words and rng.random() < 0.12:
            parts.append(rng.choice(("，", "。", "、")) if unspaced else rng.choice((",", ",", ".", ":", ";", "!", "?")))
    end = "。" if language in UNSPACED else rng.choice((".", ".", "!", "?"))
    return "".join(parts) + (end if words > 2 else "")


def _chat_text(rng: random.Random, words: int) -> str:
    parts = []
    for _ in range(words):
        roll = rng.random()
        if roll < 0.3:
            parts.append("".join(rng.choice(CHAT_EMOJI) for _ in range(rng.randint(1, 3))))
        elif roll < 0.38:
            parts.append(str(rng.randint(0, 999)))
        else:
            parts.append(rng.choice(CHAT_WORDS) + rng.choice(("", "", "", ",", "!", "?")))
    return " ".join(parts)


# One character of each UTF-8 width (and str width) in turn: Latin, accented Latin-1, Cyrillic
# and Greek, CJK, emoji.
EVERY_WIDTH = ("abcdefghijklmnopqrstuvwxyz0123456789 ,.", "éèàçüöäßñå", "жзклмнпрстαβγδ", "東京数据用户한국語",
               "🙂🚀🎉🔥🌍🧪🐱🍕")


def _every_width_text(rng: random.Random, words: int) -> str:
    # The width changes at every character: never two of one pool in a row.
    characters = []
    pool = -1
    for _ in range(words * 6):
        pool = (pool + rng.randint(1, len(EVERY_WIDTH) - 1)) % len(EVERY_WIDTH)
        characters.append(rng.choice(EVERY_WIDTH[pool]))
    return "".join(characters)


def _records(rng: random.Random, scale: float, text: Callable[[random.Random, int], str]) -> object:
    """Records of a title, a body and three tags: the text fields of posts, articles, products."""
    return [{"title": text(rng, rng.randint(3, 8)), "body": text(rng, rng.randint(20, 60)),
             "tags": [text(rng, rng.randint(1, 2)) for _ in range(3)]}
            for _ in range(max(1, int(3000 * scale)))]


def _written(language: str) -> Callable[[random.Random, float], object]:
    def build(rng: random.Random, scale: float) -> object:
        return _records(rng, scale, lambda r, words: _written_text(r, language, words))

    build.__doc__ = f"Records of {language} text."
    return build


@dataclass(frozen=True)
class Shape:
    name: str
    build: Callable[[random.Random, float], object]
    indent: int | None = None


SHAPES = (
    Shape("api_users", api_response),
    Shape("geometry", geometry),
    Shape("integers", integers),
    Shape("logs", logs),
    Shape("config_tree", config_tree, indent=2),
    Shape("cjk_text", cjk_text),
    Shape("cyrillic_text", cyrillic_text),
    Shape("emoji_text", emoji_text),
    Shape("mixed_script_text", mixed_script_text),
    *(Shape(f"{language}_text", _written(language)) for language in WRITTEN),
    Shape("chat_text", lambda rng, scale: _records(rng, scale, _chat_text)),
    Shape("every_width_text", lambda rng, scale: _records(rng, scale, _every_width_text)),
)


def generate(scale: float = 1.0, seed: int = 20240611) -> list[tuple[str, bytes]]:
    """Returns (name, UTF-8 JSON) pairs, identical for identical arguments."""
    documents = []
    for index, shape in enumerate(SHAPES):
        rng = random.Random(seed * 31 + index)
        value = shape.build(rng, scale)
        separators = None if shape.indent else (",", ":")
        text = json.dumps(value, ensure_ascii=False, indent=shape.indent, separators=separators)
        documents.append((shape.name + ".json", text.encode()))
    return documents


# ---------------------------------------------------------------------------------------------
# Small documents, timed one call at a time: what most programs exchange, where a library's fixed
# cost per call weighs as much as its speed per byte.

DATA = Path(__file__).resolve().parent / "data"
REAL_DOCUMENTS = ("twitter.json", "citm_catalog.json", "canada.json")


def real_documents() -> list[tuple[str, bytes]]:
    """The public documents kept in bench/data, as their bytes (see bench/data/README.md)."""
    return [(name, (DATA / name).read_bytes()) for name in REAL_DOCUMENTS]


def _compact(value: object) -> bytes:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def api_record(rng: random.Random) -> dict:
    """A 7-key record of about 120 bytes, the size of a typical API request or response body."""
    return {
        "id": rng.randint(1, 10**6),
        "name": f"{rng.choice(FIRST)} {rng.choice(LAST)}",
        "active": rng.random() < 0.8,
        "score": round(rng.uniform(0, 100), 2),
        "tags": rng.sample(["admin", "dev", "ops", "qa", "beta"], rng.randint(1, 2)),
        "country": rng.choice(["FR", "DE", "JP", "BR", "US", "KE", "IN"]),
        "created": f"20{rng.randint(15, 25):02d}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}",
    }


@dataclass(frozen=True)
class Family:
    name: str
    description: str
    documents: tuple[bytes, ...]


def small_families(real: dict[str, bytes], seed: int = 20240611) -> list[Family]:
    """Families of small documents; the records of the real documents are re-serialized compactly
    with UTF-8 text, the form in which a service would send each one on its own."""
    families = []
    if "twitter.json" in real:
        statuses = json.loads(real["twitter.json"])["statuses"]
        families.append(Family("twitter status", "each of the 100 `statuses` of twitter.json",
                               tuple(_compact(status) for status in statuses)))
    if "citm_catalog.json" in real:
        events = json.loads(real["citm_catalog.json"])["events"]
        families.append(Family("citm event", f"each of the {len(events)} `events` values of citm_catalog.json",
                               tuple(_compact(event) for event in events.values())))
    rng = random.Random(seed * 31 + 101)
    families.append(Family("api record", "200 generated 7-key records",
                           tuple(_compact(api_record(rng)) for _ in range(200))))
    families += [
        Family("16 ints", "list(range(1000, 1016))", (_compact(list(range(1000, 1016))),)),
        Family("short str", "a 12-character string", (b'"hello, world"',)),
        Family("1", "the integer 1", (b"1",)),
        Family("[]", "an empty list", (b"[]",)),
        Family("{}", "an empty dict", (b"{}",)),
    ]
    return families


def write(directory: Path, documents: list[tuple[str, bytes]]) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    for name, data in documents:
        (directory / name).write_bytes(data)


if __name__ == "__main__":
    import sys

    for name, data in generate(float(sys.argv[1]) if len(sys.argv) > 1 else 1.0):
        print(f"{name:20} {len(data) / 1e6:6.2f} MB")
