import dralix


def test_import_and_null():
    assert dralix.dumps(None) == "null"
