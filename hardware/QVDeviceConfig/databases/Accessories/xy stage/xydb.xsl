<?xml version="1.0" encoding="UTF-8"?>
<!-- The stage and plate names of xydb.xml: one paragraph per section, a
     heading with the section's name, then a token and a name per entry. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:template match="/">
    <html>
      <body>
        <p>
          <h2>stages</h2>
          <xsl:for-each select="//stage">
            <b><xsl:value-of select="token"/></b>
            <i><xsl:value-of select="sname"/></i>
          </xsl:for-each>
        </p>
        <p>
          <h2>plates</h2>
          <xsl:for-each select="//plate">
            <b><xsl:value-of select="token"/></b>
            <i><xsl:value-of select="pname"/></i>
          </xsl:for-each>
        </p>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
